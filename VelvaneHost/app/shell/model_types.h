#pragma once
// The window's models as types of the QML module "Velvane". The application makes each model
// once, before the main window, and hands it down as a typed required property (Main → role
// view → page → panel): QML never creates one and never reads one that may be missing.

#include "app/channel_page/host_channel_page_model.h"
#include "app/details_pane/host_details_pane_model.h"
#include "app/details_row/host_details_row_model.h"
#include "app/dj_page/dj_page_model.h"
#include "app/host_window/host_model.h"
#include "app/settings/host_settings_model.h"
#include "app/superlatives/host_superlatives_model.h"

#include <QObject>
#include <QtQml/qqml.h>

namespace velvane::app::qml_types {

// Written out one by one: moc reads Q_GADGET and the QML macros only as written, not from a
// macro of ours.

struct HostModelType {
    Q_GADGET
    QML_FOREIGN(velvane::app::HostModel)
    QML_NAMED_ELEMENT(HostModel)
    QML_UNCREATABLE("made by the application and handed down")
};

struct HostChannelPageModelType {
    Q_GADGET
    QML_FOREIGN(velvane::app::HostChannelPageModel)
    QML_NAMED_ELEMENT(HostChannelPageModel)
    QML_UNCREATABLE("made by the application and handed down")
};

struct HostDetailsPaneModelType {
    Q_GADGET
    QML_FOREIGN(velvane::app::HostDetailsPaneModel)
    QML_NAMED_ELEMENT(HostDetailsPaneModel)
    QML_UNCREATABLE("made by the application and handed down")
};

struct HostDetailsRowModelType {
    Q_GADGET
    QML_FOREIGN(velvane::app::HostDetailsRowModel)
    QML_NAMED_ELEMENT(HostDetailsRowModel)
    QML_UNCREATABLE("made by the application and handed down")
};

struct HostSettingsModelType {
    Q_GADGET
    QML_FOREIGN(velvane::app::HostSettingsModel)
    QML_NAMED_ELEMENT(HostSettingsModel)
    QML_UNCREATABLE("made by the application and handed down")
};

struct HostSuperlativesModelType {
    Q_GADGET
    QML_FOREIGN(velvane::app::HostSuperlativesModel)
    QML_NAMED_ELEMENT(HostSuperlativesModel)
    QML_UNCREATABLE("made by the application and handed down")
};

struct DJPageModelType {
    Q_GADGET
    QML_FOREIGN(velvane::app::DJPageModel)
    QML_NAMED_ELEMENT(DJPageModel)
    QML_UNCREATABLE("made by the application and handed down")
};

// The host model's published values (host_values.h), one value type per group: QML reads
// host.party.partyName and never makes one.

struct HostPartyType {
    Q_GADGET
    QML_FOREIGN(velvane::app::HostParty)
    QML_VALUE_TYPE(hostParty)
};

struct HostChannelStateType {
    Q_GADGET
    QML_FOREIGN(velvane::app::HostChannelState)
    QML_VALUE_TYPE(hostChannelState)
};

struct HostGuestSummaryType {
    Q_GADGET
    QML_FOREIGN(velvane::app::HostGuestSummary)
    QML_VALUE_TYPE(hostGuestSummary)
};

struct HostDJSwapType {
    Q_GADGET
    QML_FOREIGN(velvane::app::HostDJSwap)
    QML_VALUE_TYPE(hostDJSwap)
};

struct HostLogsType {
    Q_GADGET
    QML_FOREIGN(velvane::app::HostLogs)
    QML_VALUE_TYPE(hostLogs)
};

struct HostStatusTextsType {
    Q_GADGET
    QML_FOREIGN(velvane::app::HostStatusTexts)
    QML_VALUE_TYPE(hostStatusTexts)
};

struct HostDashboardHeaderType {
    Q_GADGET
    QML_FOREIGN(velvane::app::HostDashboardHeader)
    QML_VALUE_TYPE(hostDashboardHeader)
};

struct HostNetworkChipType {
    Q_GADGET
    QML_FOREIGN(velvane::app::HostNetworkChip)
    QML_VALUE_TYPE(hostNetworkChip)
};

// The DJ page model's published values (dj_page_values.h), one value type per group: QML reads
// dj.role.phase and never makes one.

struct DJRoleType {
    Q_GADGET
    QML_FOREIGN(velvane::app::DJRole)
    QML_VALUE_TYPE(djRole)
};

struct DJCrowdType {
    Q_GADGET
    QML_FOREIGN(velvane::app::DJCrowd)
    QML_VALUE_TYPE(djCrowd)
};

struct DJControlsType {
    Q_GADGET
    QML_FOREIGN(velvane::app::DJControls)
    QML_VALUE_TYPE(djControls)
};

struct DJRequestsType {
    Q_GADGET
    QML_FOREIGN(velvane::app::DJRequests)
    QML_VALUE_TYPE(djRequests)
};

struct DJLinkType {
    Q_GADGET
    QML_FOREIGN(velvane::app::DJLink)
    QML_VALUE_TYPE(djLink)
};

struct DJCaptureType {
    Q_GADGET
    QML_FOREIGN(velvane::app::DJCapture)
    QML_VALUE_TYPE(djCapture)
};

struct DJConnectionLogType {
    Q_GADGET
    QML_FOREIGN(velvane::app::DJConnectionLog)
    QML_VALUE_TYPE(djConnectionLog)
};

}  // namespace velvane::app::qml_types
