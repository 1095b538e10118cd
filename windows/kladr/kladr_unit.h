#pragma once
// The address classifier that fills the editor's address.
#include <QWidget>

class TSpr_kladr : public QWidget {
    Q_OBJECT
public:
    explicit TSpr_kladr(QWidget* parent = nullptr);
};
