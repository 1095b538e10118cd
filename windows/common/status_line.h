#pragma once
// The main window's status label. It keeps the laid-out text of its last few messages: the
// start-up shows the same few messages at every activation, and laying a line out again
// costs more than drawing it. A text too long for one line wraps onto more lines; the window
// gives the label the height they need (growToText), never the label's own guess.
#include <QLabel>
#include <QList>
#include <QStaticText>

namespace px {

class StatusLine : public QLabel {
    Q_OBJECT
public:
    explicit StatusLine(QWidget* parent = nullptr);

    // The label asks for its minimum size: its width is the window's, its height what
    // growToText made it.
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSizeHint() const override { return minimumSize(); }
    bool hasHeightForWidth() const override { return false; }

    // The height the text needs at the label's width (one line at least).
    int textHeight() const;
    // Raises the minimum height to what the text needs; true when it grew, and the window
    // has to be fitted again. It never shrinks, so the window does not change its height
    // with every message of a start-up.
    bool growToText();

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
