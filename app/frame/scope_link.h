#pragma once
// What the main frame asks of the scope pane: its commands and the capture settings it shares
// with the ribbon. The scope pane implements it; until then a stand-in records the calls.
#include "framework/form_view.h"

#include <array>
#include <cstddef>
#include <functional>

namespace app::frame {

class ScopeLink {
public:
    virtual ~ScopeLink() = default;
    virtual void OnStop() = 0;
    virtual void OnReadBuffer() = 0;
    virtual void OnReadBufferRepeatedly() = 0;
    virtual void CaptureCurrentTuning() = 0;
    virtual void CaptureVelocityTuning() = 0;
    virtual void OnRedraw() = 0;
    virtual void SaveScopeFile() = 0;
    virtual void LoadScopeFile() = 0;
    virtual void OpenChannelDialog() = 0;
    // Sets the trace-list position a channel shows (the tuning pages set the signals their
    // capture records); channels outside the pane's range are ignored.
    virtual void SetChannelSignal(int channel, int position) = 0;

    // Shared settings, written by the frame.
    int m_intervalTime = 20;
    int m_bufferBlocksSet = 4;
    double m_basePeriod = 0.05;
    bool m_trackLine1 = false;
    bool m_trackLine2 = false;
    bool m_synchronize = false;
    // Asked before the pane starts a capture: true when the base period above is the drive's
    // (the frame reads an unknown sampling rate once more first); otherwise the frame has told
    // the user and no capture starts.
    std::function<bool()> m_confirmBasePeriod;
    // Read by the frame: repeated capture on, and no capture going on.
    bool m_repeatRead = false;
    bool m_uploadPaused = true;
};

// A scope pane that does nothing but count its commands, used until the real pane exists.
class ScopeStandIn : public fw::FormView, public ScopeLink {
    Q_OBJECT
public:
    explicit ScopeStandIn(QWidget* parent = nullptr);
    void OnStop() override { ++stops; }
    void OnReadBuffer() override { ++reads; }
    void OnReadBufferRepeatedly() override { ++repeatedReads; }
    void CaptureCurrentTuning() override { ++currentTunings; }
    void CaptureVelocityTuning() override { ++velocityTunings; }
    void OnRedraw() override { ++redraws; }
    void SaveScopeFile() override { ++saves; }
    void LoadScopeFile() override { ++loads; }
    void OpenChannelDialog() override { ++channelDialogs; }
    void SetChannelSignal(int channel, int position) override
    {
        if (channel >= 0 && channel < 8)
            channelSignals[static_cast<std::size_t>(channel)] = position;
    }

    int stops = 0, reads = 0, repeatedReads = 0, currentTunings = 0, velocityTunings = 0,
        redraws = 0, saves = 0, loads = 0, channelDialogs = 0;
    std::array<int, 8> channelSignals{};
};

} // namespace app::frame
