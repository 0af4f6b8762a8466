#pragma once
// The scope channel settings of the program: six channels in eight stored slots, shared by the
// scope pane, the channel dialog, the scope files and the settings file.
#include "scope/core/scope_channels.h"

namespace scope {

extern scope::ScopeChannelSettings g_scopeChannels;
inline auto& g_scopeChannelEnabled = g_scopeChannels.enabled;
inline auto& g_scopeChannelGraph = g_scopeChannels.graph;
inline auto& g_scopeChannelSignal = g_scopeChannels.signal;
inline auto& g_scopeChannelSubindex = g_scopeChannels.subindex;
inline auto& g_scopeChannelScale = g_scopeChannels.scale;
inline auto& g_scopeChannelColor = g_scopeChannels.color;

} // namespace scope
