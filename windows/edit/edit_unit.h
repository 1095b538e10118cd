#pragma once
// The editor of the pupil's personal data.
#include <QWidget>

class TF2 : public QWidget {
    Q_OBJECT
public:
    explicit TF2(QWidget* parent = nullptr);
};
