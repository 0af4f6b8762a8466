/*
 * Lets the user choose how to reach the drives and keeps the choice in m_values and the program's
 * settings. The constructor only builds and wires the controls; OnInitDialog fills them from
 * m_values and has to run before the dialog is of use. Each change of the connection type asks the
 * communication library for that type's channels and adapts the rate and address fields. OK reads
 * all controls, checks the ranges, and only then stores the values, saves them and closes.
 */
#include "app/session/connect_dlg.h"

#include "app/settings/app_ini.h"
#include "app/session/comm_library.h"
#include "drivemodel/drive_types.h"
#include "framework/prompter.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <iterator>
#include <optional>
#include <utility>

namespace app::session {

namespace {

using drivemodel::LinkKind;

// A row of the type list is found again by its position alone: selectedKind uses the list's index
// as the index into kKinds, so fillKinds must add every entry in this order.
struct KindItem {
    const char* text;
    LinkKind kind;
};
// The kinds offered, in the list's order; the third CAN adapter kind is not.
constexpr KindItem kKinds[] = {{"COM", drivemodel::kLinkSerial},
                               {"Kvaser CAN", drivemodel::kLinkKvaserCan},
                               {"Peak-System CAN", drivemodel::kLinkPeakCan},
                               {"Zhcxgd CAN", drivemodel::kLinkCan4},
                               {"TCP/IP", drivemodel::kLinkTcp}};

// The data travels with the row and is what OK stores, so the text can change without touching
// saved settings.
struct Item {
    const char* text;
    int data;
};
// The data here is the rate's index, not the rate: 250K bps is stored as 2. The serial list below
// stores the rate itself.
constexpr Item kBitrates[] = {{"1M bps", 0},   {"500K bps", 1}, {"250K bps", 2},
                              {"125K bps", 3}, {"100K bps", 4}, {"50K bps", 5}};
constexpr Item kBaudrates[] = {
    {"9600 bps", 9600},     {"19200 bps", 19200},   {"38400 bps", 38400},   {"57600 bps", 57600},
    {"115200 bps", 115200}, {"230400 bps", 230400}, {"460800 bps", 460800}, {"921600 bps", 921600},
    {"2M bps", 2000000},    {"3M bps", 3000000}};

template <std::size_t N> void fill(QComboBox* list, const Item (&items)[N], int selectData)
{
    list->clear();
    for (const Item& i : items)
        list->addItem(i.text, i.data);
    // A value that is not in the table gives -1 from findData, which leaves the list with no
    // selection; selectedData then returns -1.
    list->setCurrentIndex(list->findData(selectData));
}

int selectedData(const QComboBox* list)
{
    // -1 and not 0 for no selection, as 0 is a real entry: the index of 1M bps.
    return list->currentIndex() < 0 ? -1 : list->currentData().toInt();
}

void fillKinds(QComboBox* list, std::optional<LinkKind> select)
{
    list->clear();
    int selected = -1;
    for (const KindItem& i : kKinds) {
        // The count before the row is added is the index it will get, 4 for TCP/IP. An empty
        // select equals no kind, so nothing is selected.
        if (i.kind == select)
            selected = list->count();
        list->addItem(i.text);
    }
    list->setCurrentIndex(selected);
}

// The kind the list shows; none while nothing is selected.
std::optional<LinkKind> selectedKind(const QComboBox* list)
{
    const int i = list->currentIndex();
    if (i < 0 || i >= static_cast<int>(std::size(kKinds)))
        return std::nullopt;
    return kKinds[i].kind;
}

// Blank or non-numeric text gives 0, which OnOkClicked refuses as the first id and as a TCP port.
int number(const QLineEdit* edit) { return edit->text().trimmed().toInt(); }

} // namespace

// Always gives four numbers from 0 to 255. A missing part, a part that is no number and one out of
// range, such as 300, each become 0; parts after the fourth are dropped.
QString NormalizeIpAddress(const QString& text)
{
    const QStringList parts = text.split('.');
    int octets[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int v = parts[i].trimmed().toInt(&ok);
        octets[i] = ok && v >= 0 && v <= 255 ? v : 0;
    }
    return QString::asprintf("%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
}

CConnectDlg::CConnectDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("CConnectDlg");
    setWindowTitle("Connection");
    auto* form = new QFormLayout(this);
    m_kindList = new QComboBox(this);
    m_channelList = new QComboBox(this);
    m_bitrateList = new QComboBox(this);
    m_baudList = new QComboBox(this);
    m_ip = new QLineEdit(this);
    m_ipLabel = new QLabel("IP Address", this);
    m_port = new QLineEdit(this);
    // The validator only keeps the text an integer that fits an int; the port's real range is
    // checked on OK.
    m_port->setValidator(new QIntValidator(-2147483647, 2147483647, m_port));
    m_portLabel = new QLabel("TCP/IP Port", this);
    m_firstId = new QLineEdit(this);
    m_lastId = new QLineEdit(this);
    // Each control carries the text of its label, for screen readers and automation.
    const std::pair<QWidget*, const char*> names[] = {{m_kindList, "Connection Type"},
                                                      {m_channelList, "Channel"},
                                                      {m_bitrateList, "CAN Bitrate"},
                                                      {m_baudList, "Serial Baudrate"},
                                                      {m_ip, "IP Address"},
                                                      {m_port, "TCP/IP Port"},
                                                      {m_firstId, "ID Scan Range from"},
                                                      {m_lastId, "ID Scan Range to"}};
    for (const auto& [widget, name] : names)
        widget->setAccessibleName(name);
    form->addRow("Connection Type", m_kindList);
    form->addRow("Channel", m_channelList);
    form->addRow("CAN Bitrate", m_bitrateList);
    form->addRow("Serial Baudrate", m_baudList);
    form->addRow(m_ipLabel, m_ip);
    form->addRow(m_portLabel, m_port);
    auto* range = new QHBoxLayout;
    range->addWidget(m_firstId);
    range->addWidget(new QLabel("~", this));
    range->addWidget(m_lastId);
    form->addRow("ID Scan Range", range);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    m_ipLabel->hide();
    m_portLabel->hide();
    // OK runs the checks instead of closing at once, so a refused entry leaves the dialog open
    // with what was typed.
    connect(buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            [this] { OnOkClicked(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // activated comes only from the user's choice, not from setCurrentIndex, so filling the list
    // does not start the handler.
    connect(m_kindList, &QComboBox::activated, this, [this] { OnSelchangeConnectionType(); });
}

void CConnectDlg::OnInitDialog()
{
    fillKinds(m_kindList, m_values.kind);
    m_channelList->clear();
    for (int i = 1; i <= 10; ++i)
        m_channelList->addItem(QString::number(i));
    fill(m_bitrateList, kBitrates, m_values.bitrateIndex);
    fill(m_baudList, kBaudrates, m_values.baudrate);
    // Called by hand, and after fillKinds, because it takes the kind from the list's selection. A
    // kind in m_values that the list does not offer therefore becomes none here.
    OnSelchangeConnectionType();
    m_firstId->setText(QString::asprintf("%d", m_values.firstNodeId));
    m_lastId->setText(QString::asprintf("%d", m_values.lastNodeId));
    m_ip->setText(m_values.ipAddress);
    m_port->setText(QString::number(m_values.tcpPort));
}

void CConnectDlg::OnSelchangeConnectionType()
{
    // The kind is stored at once, while the other values wait for OK.
    m_values.kind = selectedKind(m_kindList);
    m_channelList->clear();
    char name[128];
    auto showIp = [this](bool show) {
        for (QWidget* w : {static_cast<QWidget*>(m_ip), static_cast<QWidget*>(m_port),
                           static_cast<QWidget*>(m_ipLabel), static_cast<QWidget*>(m_portLabel)})
            w->setVisible(show);
    };
    // Just one of the two rate lists is open at a time: bitrate for CAN, baudrate for serial.
    auto rates = [this](bool can) {
        m_bitrateList->setEnabled(can);
        m_baudList->setEnabled(!can);
    };
    if (!m_values.kind)
        return;
    switch (*m_values.kind) {
    case drivemodel::kLinkSerial: {
        const int n = commLibrary().GetNumberOfSerialPorts();
        for (int k = 0; k < n; ++k) {
            // A port whose name cannot be read is skipped. Later ones still find a place, as Qt
            // appends when the index is past the end, so a row need not match the library's index;
            // OK uses the row's text. qstrnlen stops at the buffer's 128 bytes even without a
            // terminating zero.
            if (commLibrary().GetSerialPortName(k, name) >= 0)
                m_channelList->insertItem(k, QString::fromUtf8(name, qstrnlen(name, sizeof name)));
        }
        // Selects the last port, row 2 of three; with no port this is -1, no selection.
        m_channelList->setCurrentIndex(m_channelList->count() - 1);
        rates(false);
        showIp(false);
        break;
    }
    case drivemodel::kLinkKvaserCan:
    case drivemodel::kLinkPeakCan: {
        const auto adapter = static_cast<uint8_t>(drivemodel::LinkKindNumber(*m_values.kind));
        const int n = commLibrary().GetNumberOfCanChannels(adapter);
        for (int j = 0; j < n; ++j) {
            if (commLibrary().GetCanChannelName(adapter, j, name) >= 0)
                m_channelList->insertItem(j, QString::fromUtf8(name, qstrnlen(name, sizeof name)));
        }
        m_channelList->setCurrentIndex(m_channelList->count() > 0 ? 0 : -1);
        rates(true);
        showIp(false);
        break;
    }
    case drivemodel::kLinkCan3:
        m_channelList->addItem(QString());
        rates(true);
        showIp(false);
        break;
    case drivemodel::kLinkCan4:
        // This adapter's two channels are fixed and not asked from the library.
        m_channelList->addItems({"0", "1"});
        m_channelList->setCurrentIndex(0);
        rates(true);
        showIp(false);
        break;
    case drivemodel::kLinkTcp:
        m_channelList->addItem(QString());
        // With no row selected the channel text is empty, and that is what OK stores for TCP. The
        // disabled rate lists keep their selection, so OK stores those rates too.
        m_channelList->setCurrentIndex(-1);
        m_bitrateList->setEnabled(false);
        m_baudList->setEnabled(false);
        showIp(true);
        break;
    }
}

void CConnectDlg::OnOkClicked()
{
    // Everything is read before the checks, and a failed check returns before m_values or the
    // settings are written.
    const QString ip = NormalizeIpAddress(m_ip->text());
    const std::optional<LinkKind> kind = selectedKind(m_kindList);
    const QString channel = m_channelList->currentText();
    const int bitrate = selectedData(m_bitrateList);
    const int baudrate = selectedData(m_baudList);
    const int port = number(m_port);
    const int first = number(m_firstId);
    const int last = number(m_lastId);
    if (first <= 0 || last >= 128) {
        fw::prompter().MessageBox(this, "ID Scan Range: 1 ~ 127", QString(), fw::MB_OK);
        return;
    }
    // A port outside 1..65535 would be cut to 16 bits and reach another service.
    if (kind == drivemodel::kLinkTcp && (port < 1 || port > 65535)) {
        // For example, 65616 cut to 16 bits would be port 80.
        fw::prompter().MessageBox(this, "TCP/IP Port: 1 ~ 65535", QString(), fw::MB_OK);
        return;
    }
    // The values are matched to the fields by position, so this order must follow the struct's.
    m_values = {kind, channel, bitrate, baudrate, ip, port, first, last};
    // Without a settings object the choice lives in m_values alone. The two texts are cut to 260
    // bytes of UTF-8.
    if (settings::g_appIni) {
        settings::g_appIni->setLinkKind(kind);
        settings::g_appIni->portName = channel.toStdString().substr(0, 260);
        settings::g_appIni->bitrate = bitrate;
        settings::g_appIni->baudrate = baudrate;
        settings::g_appIni->TcpIpPortNum = port;
        settings::g_appIni->TcpIpAddress = ip.toStdString().substr(0, 260);
        settings::g_appIni->idBegin = first;
        settings::g_appIni->idEnd = last;
        settings::g_appIni->SaveSettings();
    }
    // Comes last, so a caller that sees the dialog accepted finds m_values complete.
    accept();
}

} // namespace app::session
