#pragma once
// The channel dialog: for each of the six channels whether it is recorded, its signal from the
// selected axis's trace list, its scale, its graph and its colour.
#include "scope/core/scope_channels.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;

namespace scope {

class CScopeChannelDlg : public QDialog {
    Q_OBJECT
public:
    // Edits channels in place on OK; a colour chosen with "..." is stored at once (and stays when
    // the dialog is cancelled).
    CScopeChannelDlg(scope::ScopeChannelSettings& channels, const TraceChannelList& list,
                     QWidget* parent = nullptr);

    QCheckBox* enabledBox(int row) const { return m_enabled[static_cast<std::size_t>(row)]; }
    QComboBox* signalCombo(int row) const { return m_signal[static_cast<std::size_t>(row)]; }
    QComboBox* scaleCombo(int row) const { return m_scale[static_cast<std::size_t>(row)]; }
    QComboBox* graphCombo(int row) const { return m_graph[static_cast<std::size_t>(row)]; }
    QLabel* swatch(int row) const { return m_swatch[static_cast<std::size_t>(row)]; }

    // The "..." button of a row: the colour dialog through the prompter.
    void OnChooseColor(int row);
    void accept() override;

private:
    void ShowColor(int row);

    scope::ScopeChannelSettings& m_channels;
    const TraceChannelList& m_list;
    std::array<QCheckBox*, scope::kChannels> m_enabled{};
    std::array<QComboBox*, scope::kChannels> m_signal{};
    std::array<QComboBox*, scope::kChannels> m_scale{};
    std::array<QComboBox*, scope::kChannels> m_graph{};
    std::array<QLabel*, scope::kChannels> m_swatch{};
};

// A COLORREF (0x00BBGGRR) as a Qt colour and back.
QColor ColorFromRef(int32_t colorRef);
int32_t RefFromColor(const QColor& color);

} // namespace scope
