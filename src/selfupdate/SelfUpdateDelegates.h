#pragma once

#include "selfupdate/SelfUpdateItem.h"

// What the self-update framework tells the application about its checks.
class SelfUpdaterDelegate {
public:
    virtual ~SelfUpdaterDelegate() = default;
    // A check found an update newer than the running build (and, for scheduled checks, not skipped).
    virtual void didFindValidUpdate(const SelfUpdateItem &item) = 0;
    // A check ended without an update to offer.
    virtual void didNotFindUpdate() = 0;
};

// What the framework asks the application about its update window.
class SelfUpdateUserDriverDelegate {
public:
    virtual ~SelfUpdateUserDriverDelegate() = default;
    // Yes: scheduled checks that find an update do not open the window; the application shows
    // the update in its own, quieter way.
    virtual bool supportsGentleScheduledUpdateReminders() const = 0;
    // The update window is about to show the item.
    virtual void willShowUpdate(const SelfUpdateItem &item) = 0;
};
