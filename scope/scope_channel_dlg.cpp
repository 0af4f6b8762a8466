/*
 * Lays out one grid row of widgets per channel, filled from the settings, and copies the widgets
 * back when the user confirms. Combo positions serve as the stored values, so the order in which
 * items are added is part of the data format. Colours take another path: they go straight into the
 * shared settings, and the swatch is repainted from there. On OK the settings are updated first
 * and then copied to the ini object.
 */
#include "scope/scope_channel_dlg.h"

#include "app/settings/app_ini.h"
#include "framework/prompter.h"
#include "framework/reader_label.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace scope {

// Red sits in the low byte: 0x000080FF gives red 255, green 128, blue 0. The top byte is ignored.
QColor ColorFromRef(int32_t ref)
{
    const auto c = static_cast<uint32_t>(ref);
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

// Inverse of ColorFromRef: red 255, green 128, blue 0 gives 0x000080FF. Alpha is dropped and the
// top byte stays zero.
int32_t RefFromColor(const QColor& color)
{
    return static_cast<int32_t>(static_cast<uint32_t>(color.red())
                                | static_cast<uint32_t>(color.green()) << 8
                                | static_cast<uint32_t>(color.blue()) << 16);
}

// Keeps references to the settings and the list, so both must outlive the dialog. The row widgets
// have the dialog as parent, which deletes them; the member arrays only point to them.
CScopeChannelDlg::CScopeChannelDlg(ScopeChannelSettings& channels, const TraceChannelList& list,
                                   QWidget* parent)
    : QDialog(parent), m_channels(channels), m_list(list)
{
    setObjectName("CScopeChannelDlg");
    setWindowTitle("Scope Channel ");
    auto* grid = new QGridLayout(this);
    const char* headers[] = {"Graph", "Signal", "Scale", "Color"};
    for (int c = 0; c < 4; ++c)
        grid->addWidget(new QLabel(headers[c], this), 0, c + 1);

    for (int row = 0; row < kChannels; ++row) {
        const auto r = static_cast<std::size_t>(row);
        const QString channel = QString("Channel %1").arg(row + 1);
        auto* box = new QCheckBox(channel, this);
        box->setChecked(channels.isEnabled(row));
        m_enabled[r] = box;

        auto* graph = new QComboBox(this);
        // The item's position is the stored graph number: Graph1 is 0, Graph3 is 2 and "None" is
        // 3. accept() reads the position back, so a new item in between would shift the meaning of
        // saved settings.
        for (int g = 1; g <= 3; ++g)
            graph->addItem(QString("Graph%1").arg(g), g - 1);
        graph->addItem("None", 3);
        fw::LabelForReaders(graph, channel + " Graph");
        m_graph[r] = graph;

        auto* signal = new QComboBox(this);
        // Items follow the list's order without gaps, because accept() uses the combo index as an
        // index into m_list.
        for (const TraceChannel& entry : list)
            signal->addItem(QString::fromStdString(entry.name));
        fw::LabelForReaders(signal, channel + " Signal");
        m_signal[r] = signal;

        auto* scale = new QComboBox(this);
        for (const ScaleEntry& e : ScopeScaleTable)
            scale->addItem(e.label);
        fw::LabelForReaders(scale, channel + " Scale");
        m_scale[r] = scale;

        auto* swatch = new QLabel(this);
        swatch->setFixedSize(28, 18);
        swatch->setAccessibleName(channel + " Color");
        m_swatch[r] = swatch;
        auto* choose = new QPushButton("...", this);
        choose->setAccessibleName(channel + " Choose Color");
        // row is captured by value, since the loop variable is gone by the time the button is
        // clicked.
        connect(choose, &QPushButton::clicked, this, [this, row] { OnChooseColor(row); });

        // A stored value outside a combo's items leaves it without a selection.
        auto select = [](QComboBox* combo, int index) {
            combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
        };
        // Must come after the items are added: the range test uses count(), so an empty combo
        // would lose the stored choice.
        select(graph, channels.graph[r]);
        select(signal, channels.signal[r]);
        select(scale, channels.scale[r]);
        // Needs m_swatch[r] to be set, as ShowColor() writes through it.
        ShowColor(row);

        grid->addWidget(box, row + 1, 0);
        grid->addWidget(graph, row + 1, 1);
        grid->addWidget(signal, row + 1, 2);
        grid->addWidget(scale, row + 1, 3);
        auto* colorCell = new QHBoxLayout;
        colorCell->addWidget(swatch);
        colorCell->addWidget(choose);
        grid->addLayout(colorCell, row + 1, 4);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CScopeChannelDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CScopeChannelDlg::reject);
    grid->addWidget(buttons, kChannels + 1, 0, 1, 5);
}

void CScopeChannelDlg::ShowColor(int row)
{
    const QColor c = ColorFromRef(m_channels.color[static_cast<std::size_t>(row)]);
    m_swatch[static_cast<std::size_t>(row)]->setStyleSheet(
        QString("background-color: %1; border: 1px solid gray;").arg(c.name()));
}

void CScopeChannelDlg::OnChooseColor(int row)
{
    QColorDialog dialog(ColorFromRef(m_channels.color[static_cast<std::size_t>(row)]));
    dialog.setObjectName("ColorDialog");
    // Any result but Accepted leaves both the stored colour and the swatch as they were.
    if (fw::prompter().ExecDialog(dialog) != QDialog::Accepted)
        return;
    // Only the settings get the colour here; g_appIni receives it in accept().
    m_channels.color[static_cast<std::size_t>(row)] = RefFromColor(dialog.currentColor());
    ShowColor(row);
}

void CScopeChannelDlg::accept()
{
    for (int row = 0; row < kChannels; ++row) {
        const auto r = static_cast<std::size_t>(row);
        m_channels.enabled[r] = m_enabled[r]->isChecked() ? 1 : 0;
        // A row whose signal has no selection (its index lay outside this drive's list) keeps
        // its signal and subindex.
        const int signal = m_signal[r]->currentIndex();
        // The index is -1 without a selection. Signal and subindex are replaced together, so that
        // they describe the same list entry.
        if (signal >= 0 && static_cast<std::size_t>(signal) < m_list.size()) {
            m_channels.signal[r] = signal;
            m_channels.subindex[r] = m_list[static_cast<std::size_t>(signal)].subIndex;
        }
        m_channels.scale[r] = m_scale[r]->currentIndex();
        m_channels.graph[r] = m_graph[r]->currentIndex();
        // Without an ini object only the settings change. The copy reads m_channels rather than
        // the widgets, so a signal kept above is written as kept.
        if (app::settings::g_appIni) {
            app::settings::g_appIni->graphEnable[r] = m_channels.enabled[r];
            app::settings::g_appIni->graphParameter[r] = m_channels.signal[r];
            app::settings::g_appIni->graphParameterSi[r] = m_channels.subindex[r];
            app::settings::g_appIni->graphScale[r] = m_channels.scale[r];
            app::settings::g_appIni->selectChart[r] = m_channels.graph[r];
            app::settings::g_appIni->graphColor[r] = m_channels.color[r];
        }
    }
    // Calls the base version to close the dialog with the Accepted result, after the rows are
    // stored.
    QDialog::accept();
}

} // namespace scope
