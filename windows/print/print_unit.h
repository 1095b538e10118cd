#pragma once
// The window that shows a text report and prints it.
#include <QWidget>

class Tf3 : public QWidget {
    Q_OBJECT
public:
    explicit Tf3(QWidget* parent = nullptr);
};
