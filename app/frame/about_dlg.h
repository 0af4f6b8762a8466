#pragma once
// The About box: product name, version and the build date of the program file.
#include <QDialog>
#include <QString>

class QFileInfo;
class QLabel;

namespace app::frame {

// "<version> (<yyyy-mm-dd>)" with the program file's last-write date in local time; the date part
// is empty when the file cannot be found.
QString AboutVersionText(const QString& version, const QFileInfo& programFile);

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    QString productText() const;
    QString versionText() const;

private:
    QLabel* m_product; // 1112
    QLabel* m_version; // 1113
};

} // namespace app::frame
