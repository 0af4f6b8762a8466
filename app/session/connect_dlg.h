#pragma once
// The connection dialog: connection kind, channel or port, CAN bit rate or serial baud rate, IP
// address and port for TCP, and the range of node ids to scan. OK checks the values, stores them
// in the settings file and closes.
#include "drivemodel/drive_types.h"

#include <QDialog>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace app::session {

// The connection settings the connection dialog fills in.
struct ConnectionSettings {
    std::optional<drivemodel::LinkKind> kind = drivemodel::kLinkKvaserCan; // none: none chosen
    QString channel;
    int bitrateIndex = 0;
    int baudrate = 921600;
    QString ipAddress;
    int tcpPort = 0;
    int firstNodeId = 1;
    int lastNodeId = 3;
};

class CConnectDlg : public QDialog {
    Q_OBJECT
public:
    explicit CConnectDlg(QWidget* parent = nullptr);

    // Fills the controls from the values below (the caller sets them first).
    void OnInitDialog();
    // Refills the channel list and enables the controls for the selected kind.
    void OnSelchangeConnectionType();
    // Checks and takes the values; closes with OK when they are acceptable.
    void OnOkClicked();

    QComboBox* kindList() const { return m_kindList; }
    QComboBox* channelList() const { return m_channelList; }
    QComboBox* bitrateList() const { return m_bitrateList; }
    QComboBox* baudrateList() const { return m_baudList; }
    QLineEdit* ipAddressEdit() const { return m_ip; }
    QLineEdit* tcpPortEdit() const { return m_port; }
    QLineEdit* firstIdEdit() const { return m_firstId; }
    QLineEdit* lastIdEdit() const { return m_lastId; }
    QLabel* ipLabel() const { return m_ipLabel; }
    QLabel* portLabel() const { return m_portLabel; }

    ConnectionSettings m_values{drivemodel::kLinkSerial, QString(), 0, 0, QString(), 0, 1, 1};

private:
    QComboBox* m_kindList;
    QComboBox* m_channelList;
    QComboBox* m_bitrateList;
    QComboBox* m_baudList;
    QLineEdit* m_ip;
    QLabel* m_ipLabel;
    QLineEdit* m_port;
    QLabel* m_portLabel;
    QLineEdit* m_firstId;
    QLineEdit* m_lastId;
};

// The dotted text of an IP address as the address control reads it: four numbers 0..255, the
// missing or unreadable ones 0.
QString NormalizeIpAddress(const QString& text);

} // namespace app::session
