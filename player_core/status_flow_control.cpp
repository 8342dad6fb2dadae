/*
 * Passes one status, its type text and count, to the shared dispatcher.
 */
#include "player_core/status_flow_control.h"

#include "core/notify/gui_dispatcher.h"

namespace gui {

void StatusFlowControl::Send() const { notify::guiDispatcher.SendStatusFlowControl(m_type, m_count); }

}  // namespace gui
