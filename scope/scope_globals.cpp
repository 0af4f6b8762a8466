/*
 * Defines the one channel settings object that the header's references alias.
 */
#include "scope/scope_globals.h"

namespace scope {

scope::ScopeChannelSettings g_scopeChannels;

} // namespace scope
