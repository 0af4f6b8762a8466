/*
 * Builds the About box with an icon on the left and the product name, version text and OK button
 * stacked beside it. The texts are set once in the constructor, and the two getters read them back
 * from the labels.
 */
#include "app/frame/about_dlg.h"

#include "app/frame/product.h"
#include "app/frame/ribbon_layout.h"
#include "framework/ribbon.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace app::frame {

QString AboutVersionText(const QString& version, const QFileInfo& programFile)
{
    // Stays empty when the file does not exist, while the brackets are still written: "2.1" then
    // gives "2.1 ()".
    QString date;
    if (programFile.exists()) {
        // The local calendar day can differ from the UTC one around midnight. Month and day are
        // zero-padded, so 5 March 2024 reads 2024-03-05.
        const QDate d = programFile.lastModified().toLocalTime().date();
        date = QString::asprintf("%04u-%02u-%02u", static_cast<unsigned>(d.year()),
                                 static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
    }
    return version + " (" + date + ")";
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("CAboutDlg");
    setWindowTitle(QStringLiteral("About ") + kProductName);
    auto* l = new QHBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(fw::svgIcon(IconPath("main_logo"), 48).pixmap(48, 48));
    l->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    m_product = new QLabel(kProductName, this);
    m_version = new QLabel(
        AboutVersionText(kProductVersion, QFileInfo(QCoreApplication::applicationFilePath())),
        this);
    texts->addWidget(m_product);
    texts->addWidget(m_version);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    texts->addWidget(ok);
    l->addLayout(texts);
}

QString CAboutDlg::productText() const { return m_product->text(); }
QString CAboutDlg::versionText() const { return m_version->text(); }

} // namespace app::frame
