#pragma once
// The values DJPageModel publishes, one value type per group: a group is recomputed when the
// engine groups it reads change (viewmodel/turn_coalescer.h) and notified once when it differs.
// QML reads them as dj.role.phase, dj.crowd.listeners, ...
// Channels are numbers: 0 red, 1 green, 2 blue, -1 none (viewmodel::kNoChannel).

#include "viewmodel/window_values.h"

#include <QObject>
#include <QString>
#include <QVariantList>

namespace velvane::app {

// The seat: phase, party, errors, and the page's look (role group; the background and ink also
// follow the controls group). pageTone is "paused", "red", "green", "blue" or "dark"; pageInk
// "muted", "greenInk" or "white"; alertInk and errorInk, "#AARRGGBB", the capture alert's and
// the capture banner's inks on that background (panels/readable_ink.h).
struct DJRole {
    Q_GADGET
    Q_PROPERTY(QString phase MEMBER phase)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(int channel MEMBER channel)
    Q_PROPERTY(bool connected MEMBER connected)
    Q_PROPERTY(QString lastError MEMBER lastError)
    Q_PROPERTY(QString retryingCopy MEMBER retryingCopy)
    Q_PROPERTY(qint64 connectAttempt MEMBER connectAttempt)
    Q_PROPERTY(QString partyName MEMBER partyName)
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(bool confirmLeave MEMBER confirmLeave)
    Q_PROPERTY(bool showsBooth MEMBER showsBooth)
    Q_PROPERTY(QString channelLabel MEMBER channelLabel)
    Q_PROPERTY(QString partyTitle MEMBER partyTitle)
    Q_PROPERTY(QString pageTone MEMBER pageTone)
    Q_PROPERTY(QString pageInk MEMBER pageInk)
    Q_PROPERTY(QString alertInk MEMBER alertInk)
    Q_PROPERTY(QString errorInk MEMBER errorInk)

public:
    QString phase;
    QString status;
    int channel = viewmodel::kNoChannel;
    bool connected = false;
    QString lastError;
    QString retryingCopy;
    qint64 connectAttempt = 0;
    QString partyName;
    QString displayName;
    bool confirmLeave = false;
    bool showsBooth = false;
    QString channelLabel;
    QString partyTitle;
    QString pageTone;
    QString pageInk;
    QString alertInk;
    QString errorInk;
    friend bool operator==(const DJRole&, const DJRole&) = default;
};

// The listeners and their reactions (crowd group; the resync-everyone button also follows the
// role group and the end of its pause).
struct DJCrowd {
    Q_GADGET
    Q_PROPERTY(qint64 listeners MEMBER listeners)
    Q_PROPERTY(int channelGuestCount MEMBER channelGuestCount)
    Q_PROPERTY(QVariantList crowdCounts MEMBER crowdCounts)
    Q_PROPERTY(QVariantList reactionColumns MEMBER reactionColumns)
    Q_PROPERTY(bool hasReactions MEMBER hasReactions)
    Q_PROPERTY(double bubblesUntilMs MEMBER bubblesUntilMs)
    Q_PROPERTY(bool resyncEveryoneEnabled MEMBER resyncEveryoneEnabled)

public:
    qint64 listeners = 0;
    int channelGuestCount = 0;
    QVariantList crowdCounts;      // listeners per channel: red, green, blue
    QVariantList reactionColumns;  // per channel up to three lines, each {emoji, countText}
    bool hasReactions = false;
    double bubblesUntilMs = 0;  // when the last bubble has faded (wall ms since the epoch)
    bool resyncEveryoneEnabled = true;
    friend bool operator==(const DJCrowd&, const DJCrowd&) = default;
};

// What the DJ sends (controls group).
struct DJControls {
    Q_GADGET
    Q_PROPERTY(bool sendPaused MEMBER sendPaused)
    Q_PROPERTY(double gainDb MEMBER gainDb)
    Q_PROPERTY(QString gainLabel MEMBER gainLabel)
    Q_PROPERTY(QString nowPlayingText MEMBER nowPlayingText)
    Q_PROPERTY(bool acceptingRequests MEMBER acceptingRequests)

public:
    bool sendPaused = false;
    double gainDb = 0;
    QString gainLabel;
    QString nowPlayingText;
    bool acceptingRequests = false;
    friend bool operator==(const DJControls&, const DJControls&) = default;
};

// The song requests' summary (requests group; the rows are the songRequests list).
struct DJRequests {
    Q_GADGET
    Q_PROPERTY(int songRequestCount MEMBER songRequestCount)

public:
    int songRequestCount = 0;
    friend bool operator==(const DJRequests&, const DJRequests&) = default;
};

// The link to the host (link group; the pill, its dot and the sync warning also follow the role
// group). networkQuality is "good", "ok" or "weak"; linkDot "green", "yellow" or "red".
struct DJLink {
    Q_GADGET
    Q_PROPERTY(double rttMs MEMBER rttMs)
    Q_PROPERTY(double packetLossPercent MEMBER packetLossPercent)
    Q_PROPERTY(QString networkLinkText MEMBER networkLinkText)
    Q_PROPERTY(QString connectionHint MEMBER connectionHint)
    Q_PROPERTY(QString networkQuality MEMBER networkQuality)
    Q_PROPERTY(bool differentSubnet MEMBER differentSubnet)
    Q_PROPERTY(QString linkPillText MEMBER linkPillText)
    Q_PROPERTY(QString linkAccessibleName MEMBER linkAccessibleName)
    Q_PROPERTY(QString linkDot MEMBER linkDot)
    Q_PROPERTY(bool syncWarning MEMBER syncWarning)

public:
    double rttMs = 0;
    double packetLossPercent = 0;
    QString networkLinkText;
    QString connectionHint;
    QString networkQuality;
    bool differentSubnet = false;
    QString linkPillText;
    QString linkAccessibleName;
    QString linkDot;
    bool syncWarning = false;
    friend bool operator==(const DJLink&, const DJLink&) = default;
};

// System capture's permission and alerts (capture group).
struct DJCapture {
    Q_GADGET
    Q_PROPERTY(bool permissionMissing MEMBER permissionMissing)
    Q_PROPERTY(bool permissionNeedsRelaunch MEMBER permissionNeedsRelaunch)
    Q_PROPERTY(QString recordingAdvice MEMBER recordingAdvice)
    Q_PROPERTY(QString captureAlert MEMBER captureAlert)

public:
    bool permissionMissing = false;
    bool permissionNeedsRelaunch = false;
    QString recordingAdvice;
    QString captureAlert;
    friend bool operator==(const DJCapture&, const DJCapture&) = default;
};

// The connection log as one text (connection log group; the lines are connectionLogLines).
struct DJConnectionLog {
    Q_GADGET
    Q_PROPERTY(QString connectionLogText MEMBER connectionLogText)

public:
    QString connectionLogText;
    friend bool operator==(const DJConnectionLog&, const DJConnectionLog&) = default;
};

}  // namespace velvane::app
