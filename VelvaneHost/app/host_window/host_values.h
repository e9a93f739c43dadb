/*
 * Copyable snapshots that carry host state to QML. Each struct pairs public fields with Q_PROPERTY
 * lines bound straight to them by MEMBER, so there are no getters and no property has a change
 * signal of its own. Each also has a defaulted operator==, which lets a publisher compare a
 * freshly built value with the one on show and stay silent when they match. A new field therefore
 * needs its parts kept in step: the member, a starting value if it is a number or a flag, and a
 * property line if QML is to read it.
 */
#pragma once
// The values HostModel publishes, one value type per group: a group is recomputed when the
// engine groups it reads change (viewmodel/turn_coalescer.h) and notified once when it differs.
// QML reads them as host.party.partyName, host.statusTexts.lastError, ...

#include "viewmodel/window_values.h"

#include <QObject>
#include <QString>

namespace velvane::app {

// The party as the setup page, the dashboard and the overlays read it (party group; the join code
// and payload also follow the status group).
struct HostParty {
    // Q_GADGET gives the struct a meta-object without making it a QObject, so it can be copied and
    // compared but cannot have signals. The macro ends in a private section, which is why
    // `public:` has to stand before the fields even though this is a struct.
    Q_GADGET
    Q_PROPERTY(QString partyPhase MEMBER partyPhase)
    Q_PROPERTY(QString draftPartyName MEMBER draftPartyName)
    Q_PROPERTY(QString partyName MEMBER partyName)
    Q_PROPERTY(QString advertisedName MEMBER advertisedName)
    Q_PROPERTY(bool isAdvertising MEMBER isAdvertising)
    Q_PROPERTY(int port MEMBER port)
    Q_PROPERTY(qint64 peakListeners MEMBER peakListeners)
    Q_PROPERTY(int mode MEMBER mode)
    Q_PROPERTY(bool isPlaying MEMBER isPlaying)
    Q_PROPERTY(bool showSuperlatives MEMBER showSuperlatives)
    Q_PROPERTY(QString chosenFileTitle MEMBER chosenFileTitle)
    Q_PROPERTY(bool fileChosenRunning MEMBER fileChosenRunning)
    Q_PROPERTY(qint64 queueLibraryCount MEMBER queueLibraryCount)
    Q_PROPERTY(bool crowdQueueRunning MEMBER crowdQueueRunning)
    Q_PROPERTY(int requestAcceptMask MEMBER requestAcceptMask)
    Q_PROPERTY(int focusedChannel MEMBER focusedChannel)
    Q_PROPERTY(double listenerDelayMs MEMBER listenerDelayMs)
    Q_PROPERTY(QString listenerDelayRoute MEMBER listenerDelayRoute)
    Q_PROPERTY(QString joinCode MEMBER joinCode)
    Q_PROPERTY(QString joinPayload MEMBER joinPayload)

public:
    // Qt treats a null QString and an empty one as equal, so recomputing an unset text as "" does
    // not make the value differ.
    QString partyPhase;
    QString draftPartyName;
    QString partyName;
    QString advertisedName;
    // Numbers and flags need their initialisers: a plain `HostParty p;` would otherwise hold
    // indeterminate values, and comparing those is undefined.
    bool isAdvertising = false;
    int port = 0;
    // 64 bits wide like the peakListeners argument of endPartyLine(). In QML it becomes a
    // JavaScript number, which is exact up to 9007199254740991.
    qint64 peakListeners = 0;
    int mode = 0;
    bool isPlaying = false;
    bool showSuperlatives = false;
    QString chosenFileTitle;
    bool fileChosenRunning = false;
    qint64 queueLibraryCount = 0;
    bool crowdQueueRunning = false;
    int requestAcceptMask = 0;
    // Starts at the named constant, not at a literal, so that a value nobody has filled in yet
    // reads as no channel.
    int focusedChannel = viewmodel::kNoChannel;
    // A NaN here would never equal itself, so every recomputed value would count as changed; the
    // field needs a real number even when there is no delay to show.
    double listenerDelayMs = 0;
    QString listenerDelayRoute;
    QString joinCode;
    QString joinPayload;
    // Defaulted, so it compares the members in declaration order and a newly added field joins in
    // without an edit here.
    friend bool operator==(const HostParty&, const HostParty&) = default;
};

// The channels' settings, the monitor and system capture (channels group).
struct HostChannelState {
    Q_GADGET
    Q_PROPERTY(double bufferDelayMs MEMBER bufferDelayMs)
    Q_PROPERTY(bool hearWhatCrowdHears MEMBER hearWhatCrowdHears)
    Q_PROPERTY(int monitorChannel MEMBER monitorChannel)
    Q_PROPERTY(int monitorMuteMask MEMBER monitorMuteMask)
    Q_PROPERTY(int monitorSoloMask MEMBER monitorSoloMask)
    Q_PROPERTY(int codec MEMBER codec)
    Q_PROPERTY(double opusBitrate MEMBER opusBitrate)
    Q_PROPERTY(bool syncCheckRunning MEMBER syncCheckRunning)
    Q_PROPERTY(bool systemCaptureRunning MEMBER systemCaptureRunning)
    Q_PROPERTY(bool permissionMissing MEMBER permissionMissing)
    Q_PROPERTY(bool permissionNeedsRelaunch MEMBER permissionNeedsRelaunch)
    Q_PROPERTY(QString recordingAdvice MEMBER recordingAdvice)
    Q_PROPERTY(bool isRecordingSent MEMBER isRecordingSent)
    Q_PROPERTY(QString sentRecordingStatus MEMBER sentRecordingStatus)
    Q_PROPERTY(int monitoredChannel MEMBER monitoredChannel)
    Q_PROPERTY(bool monitorInUse MEMBER monitorInUse)

public:
    double bufferDelayMs = 0;
    bool hearWhatCrowdHears = false;
    int monitorChannel = 0;
    int monitorMuteMask = 0;
    int monitorSoloMask = 0;
    int codec = 0;
    double opusBitrate = 0;
    bool syncCheckRunning = false;
    bool systemCaptureRunning = false;
    bool permissionMissing = false;
    bool permissionNeedsRelaunch = false;
    QString recordingAdvice;
    bool isRecordingSent = false;
    QString sentRecordingStatus;
    // A separate field from monitorChannel with a different initialiser: this one starts at
    // kNoChannel, that one at 0. Do not read one for the other.
    int monitoredChannel = viewmodel::kNoChannel;
    bool monitorInUse = false;
    // The settings are compared as one: if bufferDelayMs goes from 40 to 50, the whole value
    // differs, and a binding that reads codec from it is evaluated again although codec stayed the
    // same.
    friend bool operator==(const HostChannelState&, const HostChannelState&) = default;
};

// What the roster adds up to (guests group).
struct HostGuestSummary {
    Q_GADGET
    Q_PROPERTY(int lobbyGuestCount MEMBER lobbyGuestCount)
    Q_PROPERTY(int driftingGuestCount MEMBER driftingGuestCount)
    Q_PROPERTY(int weakConnectionGuestCount MEMBER weakConnectionGuestCount)
    Q_PROPERTY(QString overallSyncQuality MEMBER overallSyncQuality)

public:
    int lobbyGuestCount = 0;
    int driftingGuestCount = 0;
    int weakConnectionGuestCount = 0;
    QString overallSyncQuality;
    // Equality looks at the totals, not at who makes them up. If one guest stops drifting while
    // another starts, driftingGuestCount goes from 2 to 2 and, with the rest unchanged, the value
    // equals the old one.
    friend bool operator==(const HostGuestSummary&, const HostGuestSummary&) = default;
};

// The waiting DJ swap and its dialog (DJs group).
struct HostDJSwap {
    Q_GADGET
    Q_PROPERTY(QString pendingDJSwapPrompt MEMBER pendingDJSwapPrompt)
    Q_PROPERTY(bool djSwapPending MEMBER djSwapPending)
    Q_PROPERTY(QString djSwapTitle MEMBER djSwapTitle)

public:
    QString pendingDJSwapPrompt;
    bool djSwapPending = false;
    // Empty in a default value, whereas swapDialogTitle() gives "Swap" for an empty prompt.
    QString djSwapTitle;
    friend bool operator==(const HostDJSwap&, const HostDJSwap&) = default;
};

// The logs' figures and text (logs group).
struct HostLogs {
    Q_GADGET
    Q_PROPERTY(int partyEventCount MEMBER partyEventCount)
    Q_PROPERTY(QString connectionLogText MEMBER connectionLogText)

public:
    // Declared before the text on purpose of cost: comparison stops at the first difference, so a
    // count going from 4 to 5 settles it without comparing the log text.
    int partyEventCount = 0;
    QString connectionLogText;
    friend bool operator==(const HostLogs&, const HostLogs&) = default;
};

// The status lines (status group; the lines beside the capture banner also follow the channels
// group).
struct HostStatusTexts {
    Q_GADGET
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QString lastError MEMBER lastError)
    Q_PROPERTY(QString captureAlert MEMBER captureAlert)
    Q_PROPERTY(QString networkLinkText MEMBER networkLinkText)
    Q_PROPERTY(QString localIPv4 MEMBER localIPv4)
    Q_PROPERTY(QString connectionHint MEMBER connectionHint)
    Q_PROPERTY(QString setupDiscoveryText MEMBER setupDiscoveryText)
    Q_PROPERTY(QString statsDiscoveryText MEMBER statsDiscoveryText)
    Q_PROPERTY(bool discoveryWarning MEMBER discoveryWarning)
    Q_PROPERTY(QString captureAlertLine MEMBER captureAlertLine)
    Q_PROPERTY(QString lastErrorLine MEMBER lastErrorLine)

public:
    QString status;
    QString lastError;
    QString captureAlert;
    QString networkLinkText;
    QString localIPv4;
    QString connectionHint;
    QString setupDiscoveryText;
    QString statsDiscoveryText;
    bool discoveryWarning = false;
    QString captureAlertLine;
    QString lastErrorLine;
    // A difference in one line, say lastErrorLine, makes the whole value differ, so readers of the
    // other lines are evaluated again too.
    friend bool operator==(const HostStatusTexts&, const HostStatusTexts&) = default;
};

// The live dashboard's header texts and warnings (party, guests and DJs groups).
struct HostDashboardHeader {
    Q_GADGET
    Q_PROPERTY(int guestCount MEMBER guestCount)
    Q_PROPERTY(QString partyTitle MEMBER partyTitle)
    Q_PROPERTY(QString shownPartyName MEMBER shownPartyName)
    Q_PROPERTY(bool showsNameClash MEMBER showsNameClash)
    Q_PROPERTY(QString lobbyText MEMBER lobbyText)
    Q_PROPERTY(bool hasOutdatedGuests MEMBER hasOutdatedGuests)
    Q_PROPERTY(bool hasChannelRequests MEMBER hasChannelRequests)

public:
    int guestCount = 0;
    QString partyTitle;
    QString shownPartyName;
    bool showsNameClash = false;
    QString lobbyText;
    bool hasOutdatedGuests = false;
    bool hasChannelRequests = false;
    // With three groups feeding it, this value can be recomputed without any of its fields
    // changing; the comparison is what filters those rounds out.
    friend bool operator==(const HostDashboardHeader&, const HostDashboardHeader&) = default;
};

// The network chip and the connection log panel (status group).
struct HostNetworkChip {
    Q_GADGET
    Q_PROPERTY(QString networkQuality MEMBER networkQuality)
    Q_PROPERTY(bool differentSubnet MEMBER differentSubnet)
    Q_PROPERTY(QString retryingCopy MEMBER retryingCopy)

public:
    // Starts at "ok", not empty, so a first computed value that also says "ok" and matches in the
    // other fields is no change.
    QString networkQuality = QStringLiteral("ok");
    bool differentSubnet = false;
    QString retryingCopy;
    friend bool operator==(const HostNetworkChip&, const HostNetworkChip&) = default;
};

}  // namespace velvane::app
