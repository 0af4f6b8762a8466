#pragma once
// The caption bar: a strip under the ribbon with an image and one line of text.
#include <QFrame>

class QLabel;

namespace fw {

class CaptionBar : public QFrame {
    Q_OBJECT
public:
    explicit CaptionBar(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    void setImage(const QPixmap& image);
    // Tooltip of the image: a bold title and a description.
    void setImageToolTip(const QString& title, const QString& description);
    QString imageToolTip() const;

private:
    QLabel* m_image;
    QLabel* m_text;
};

} // namespace fw
