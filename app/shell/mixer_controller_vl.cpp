/*
 * Builds the mixer's controller by passing item and engine to the base class.
 */
#include "app/shell/mixer_controller_vl.h"

#include "app/shell/app_settings.h"
#include "player_core/interface.h"

namespace qarn::qt {

// Shares ownership of player and settings, so neither is destroyed before this controller.
MixerControllerVL::MixerControllerVL(QObject* mixerItem, QQmlEngine* engine, std::shared_ptr<Interface> player,
                                     std::shared_ptr<AppSettings> settings)
    : QmlController(mixerItem, engine), m_player(std::move(player)), m_settings(std::move(settings)) {}

MixerControllerVL::~MixerControllerVL() = default;

}  // namespace qarn::qt
