#include "scope/scope_globals.h"

scope::ScopeChannelSettings g_scopeChannels;
