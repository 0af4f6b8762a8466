/*
 * Builds a framed strip from two child labels, which hold the image, text and tooltip themselves.
 */
#include "framework/caption_bar.h"

#include <QHBoxLayout>
#include <QLabel>

namespace fw {

CaptionBar::CaptionBar(QWidget* parent) : QFrame(parent)
{
    setObjectName("captionBar");
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // The role is painted only because auto fill is on; the colours come from the application
    // palette that ApplyLook sets.
    setBackgroundRole(QPalette::ToolTipBase);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(6, 3, 6, 3);
    m_image = new QLabel(this);
    m_text = new QLabel(this);
    m_text->setForegroundRole(QPalette::ToolTipText);
    l->addWidget(m_image);
    l->addWidget(m_text, 1);
}

void CaptionBar::setText(const QString& text) { m_text->setText(text); }
QString CaptionBar::text() const { return m_text->text(); }
void CaptionBar::setImage(const QPixmap& image) { m_image->setPixmap(image); }

void CaptionBar::setImageToolTip(const QString& title, const QString& description)
{
    // Escaping keeps "<" in the arguments literal, and the two-argument arg() leaves a "%2" inside
    // the title alone.
    m_image->setToolTip(
        QStringLiteral("<b>%1</b><br>%2").arg(title.toHtmlEscaped(), description.toHtmlEscaped()));
}

QString CaptionBar::imageToolTip() const { return m_image->toolTip(); }

} // namespace fw
