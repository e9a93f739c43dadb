#pragma once
// Which page the main window shows, and the three moves between them: the role chooser's two
// buttons, the end of a party and leaving the DJ page. Also the way out of the application:
// while a party is live a quit asks first (the end card), and every exit runs the party's end
// once. Plain C++: the window binds to it and tests drive it with a recording RoleCommands.
//
// Main thread (the Qt GUI thread in the app); RoleFlow is not thread-safe.

#include "protocol/channel.h"

#include <functional>
#include <optional>
#include <string_view>

namespace velvane::app {

// What the main window shows.
enum class HostAppRole { choose, host, dj };
// The main window's size class.
enum class HostWindowLayout { chooser, host, dj };
// What asking to quit (the main window's close, Quit, Ctrl+Q) does.
enum class QuitAnswer {
    ask,  // a party is live in the host window: the end card asks first
    quit  // nothing to ask: the application ends (endForExit)
};

[[nodiscard]] std::string_view roleName(HostAppRole role) noexcept;        // "choose", "host", "dj"
[[nodiscard]] std::string_view layoutName(HostWindowLayout layout) noexcept;  // "chooser", "host", "dj"

// choose: chooser; dj: dj; host: host, or dj while a channel page is open (it uses the DJ
// page's narrow size).
[[nodiscard]] HostWindowLayout windowLayout(HostAppRole role,
                                            std::optional<protocol::VelvaneChannel> focusedChannel) noexcept;

// The engine operations behind the role moves. Called on the main thread; each returns at once
// (slow work is the engines' to post).
class RoleCommands {
public:
    virtual ~RoleCommands() = default;
    // The host engine's preparation (the engine itself does it once per process).
    virtual void prepareHost() = 0;
    // Ends a live party and puts the host engine back into setup.
    virtual void newParty() = 0;
    // The DJ page was shown: the DJ engine starts browsing.
    virtual void startDJ() = 0;
    // Leaves the DJ role without telling the host; stops browsing and the status timer.
    virtual void stopDJ() = 0;
    // Whether the host engine's party is live now.
    [[nodiscard]] virtual bool partyLive() const = 0;
};

class RoleFlow {
public:
    // commands must outlive the flow. onChange runs after every change of role or layout.
    explicit RoleFlow(RoleCommands& commands, std::function<void()> onChange = {});

    [[nodiscard]] HostAppRole role() const noexcept { return role_; }
    [[nodiscard]] HostWindowLayout layout() const noexcept { return windowLayout(role_, focusedChannel_); }

    // The chooser's buttons.
    void chooseHost();
    void chooseDJ();
    // The host window appeared: the engine prepares on the first appearance of the process.
    void hostViewShown();
    // The DJ page appeared: the DJ engine starts.
    void djPageShown();
    // The host window's end: newParty() has finished before the chooser returns (one turn).
    void finishHosting();
    // The DJ page's way back: stopDJ() first, then the chooser.
    void leaveDJ();
    // The host engine's focused channel, as published.
    void setFocusedChannel(std::optional<protocol::VelvaneChannel> channel);

    // The window's close, Quit or Ctrl+Q. In the host role with a live party: ask, and
    // quitAsked() holds until keepGoing() or endForExit(). Otherwise (or once exiting): quit,
    // and the caller runs endForExit().
    [[nodiscard]] QuitAnswer requestQuit();
    [[nodiscard]] bool quitAsked() const noexcept { return quitAsked_; }
    // "Keep going" (or the card closed another way) after a quit question: nothing changes.
    void keepGoing();
    // The end every way out of the application runs, once: in the host role the party ends as
    // the end card's "End party" ends it (newParty()); the role stays, as the window goes.
    // False when it had run already.
    bool endForExit();
    [[nodiscard]] bool exiting() const noexcept { return exiting_; }

private:
    void setRole(HostAppRole role);

    RoleCommands& commands_;
    std::function<void()> onChange_;
    HostAppRole role_ = HostAppRole::choose;
    std::optional<protocol::VelvaneChannel> focusedChannel_;
    bool hostPrepared_ = false;
    bool quitAsked_ = false;
    bool exiting_ = false;
};

}  // namespace velvane::app
