#pragma once
// A one-line status label that keeps the laid-out text of its last few messages. The
// start-up shows the same few messages at every activation, and laying a line out again
// costs more than drawing it.
#include <QLabel>
#include <QList>
#include <QStaticText>

namespace px {

class StatusLine : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    const QStaticText& laidOut(const QString& text);

    struct Entry {
        QString text;
        QStaticText laid;
    };
    QList<Entry> cache_;   // most recent first
};

}   // namespace px
