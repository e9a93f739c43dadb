/*
 * A small state machine over the role, the focused channel and the quit flags; it drives the
 * engines through RoleCommands and reports through onChange_. Moves out of a role check that role
 * first, so a late or repeated call does nothing. On those moves the engine command runs before
 * the role changes, so a listener sees the new role only after the engine was told.
 */
#include "app/shell/role_flow.h"

#include <utility>

namespace velvane::app {

std::string_view roleName(HostAppRole role) noexcept {
    switch (role) {
        case HostAppRole::choose: return "choose";
        case HostAppRole::host: return "host";
        case HostAppRole::dj: return "dj";
    }
    // Reached only by a value outside the enumerators.
    return "choose";
}

std::string_view layoutName(HostWindowLayout layout) noexcept {
    switch (layout) {
        case HostWindowLayout::chooser: return "chooser";
        case HostWindowLayout::host: return "host";
        case HostWindowLayout::dj: return "dj";
    }
    return "chooser";
}

HostWindowLayout windowLayout(HostAppRole role, std::optional<protocol::VelvaneChannel> focusedChannel) noexcept {
    switch (role) {
        case HostAppRole::choose: return HostWindowLayout::chooser;
        case HostAppRole::dj: return HostWindowLayout::dj;
        // The focused channel counts only in the host role; elsewhere it stays stored and applies
        // again on return.
        case HostAppRole::host: return focusedChannel ? HostWindowLayout::dj : HostWindowLayout::host;
    }
    return HostWindowLayout::chooser;
}

RoleFlow::RoleFlow(RoleCommands& commands, std::function<void()> onChange)
    : commands_(commands), onChange_(std::move(onChange)) {}

void RoleFlow::chooseHost() { setRole(HostAppRole::host); }

void RoleFlow::chooseDJ() { setRole(HostAppRole::dj); }

void RoleFlow::hostViewShown() {
    if (role_ != HostAppRole::host || hostPrepared_) return;
    // Never cleared, so a second party in the same process does not prepare again. djPageShown()
    // has no such flag and starts the DJ engine on each showing.
    hostPrepared_ = true;
    commands_.prepareHost();
}

void RoleFlow::djPageShown() {
    if (role_ != HostAppRole::dj) return;
    commands_.startDJ();
}

void RoleFlow::finishHosting() {
    if (role_ != HostAppRole::host) return;
    commands_.newParty();
    setRole(HostAppRole::choose);
}

void RoleFlow::leaveDJ() {
    if (role_ != HostAppRole::dj) return;
    commands_.stopDJ();
    setRole(HostAppRole::choose);
}

void RoleFlow::setFocusedChannel(std::optional<protocol::VelvaneChannel> channel) {
    if (focusedChannel_ == channel) return;
    const HostWindowLayout before = layout();
    focusedChannel_ = channel;
    // Compares layouts, not channels: switching from one open channel to another stays at dj and
    // notifies nobody.
    if (layout() != before && onChange_) onChange_();
}

QuitAnswer RoleFlow::requestQuit() {
    if (!exiting_ && role_ == HostAppRole::host && commands_.partyLive()) {
        // Asking again while the question is open still answers ask, but without a second
        // notification.
        if (!quitAsked_) {
            quitAsked_ = true;
            if (onChange_) onChange_();
        }
        return QuitAnswer::ask;
    }
    return QuitAnswer::quit;
}

void RoleFlow::keepGoing() {
    if (!quitAsked_) return;
    quitAsked_ = false;
    if (onChange_) onChange_();
}

bool RoleFlow::endForExit() {
    if (exiting_) return false;
    // Set before newParty() and onChange_, so a call back into endForExit() from either returns
    // false and the party ends once.
    exiting_ = true;
    quitAsked_ = false;
    if (role_ == HostAppRole::host) commands_.newParty();
    if (onChange_) onChange_();
    return true;
}

void RoleFlow::setRole(HostAppRole role) {
    if (role_ == role) return;
    role_ = role;
    if (onChange_) onChange_();
}

}  // namespace velvane::app
