#pragma once
// What the call screen asks of the rest of the program: the skin and the screen, the engine's call
// and audio controls, the stored sounds and names, the settings, the device's power and phone, the
// call sounds, and the module's tab and exit moves. The program module implements it; tests fake it.
#include "platform/base/types.h"

class CCommonStorage;
class CDevicePowerManager;
class CSettings;
class IGSMManager;
class IMessagingEngine;
namespace ui {
class CResourceManager;
class CViewCore;
}  // namespace ui

class ICallViewHost {
public:
    virtual ~ICallViewHost() = default;

    virtual ui::CResourceManager* Skin() const = 0;
    virtual ui::CViewCore* ViewCore() const = 0;
    // Each may be null: no engine (yet), no store, no settings, no power manager, no phone.
    virtual IMessagingEngine* Engine() const = 0;
    virtual CCommonStorage* Storage() const = 0;
    virtual CSettings* Settings() const = 0;
    virtual CDevicePowerManager* PowerManager() const = 0;
    virtual IGSMManager* Cellular() const = 0;

    // The ring and end sounds, through the dispatcher window: played (returns once it started) and
    // stopped (posted).
    virtual void PlayCallSound(const WString& path, bool loop) = 0;
    virtual void StopCallSound() = 0;
    // The ended display is over.
    virtual void OnCallEndShown() = 0;
    // The user took or refused the call under way: its record no longer counts as missed.
    virtual void MarkCurrentCallHandled() = 0;
    virtual void BringCurrentViewForwardLater() = 0;
    virtual void SelectNeighbourTab(bool next) = 0;
    // Counts the missed calls as seen.
    virtual void SeeMissedCalls() = 0;
    virtual void Exit(bool confirm) = 0;
};
