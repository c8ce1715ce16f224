// The monitor's settings-file operations, over the storage library.
#include <algorithm>
#include <bitset>
#include <vector>

#include "core/monitor_core.h"
#include "core/monitor_texts.h"
#include "storage/settings_file.h"

namespace zuz {

bool MonitorCore::LoadFixedAddresses() {
    if (LoadFixedAddressesQuietly()) return true;
    ShowStatus(settingsFailure_, kError);
    return false;
}

bool MonitorCore::LoadFixedAddressesQuietly() {
    // The file's entries replace the table's one by one: a file that cannot be read keeps it.
    BusAddressTable table = bus_.AddressTable();
    SettingsAlarmLimits alarms;
    std::vector<AddressKeyFault> addressFaults;
    const IniReadResult read = session_.givenSettings
                                   ? zuz::LoadFixedAddresses(*session_.givenSettings, table,
                                                             channels_, &alarms, &addressFaults)
                                   : zuz::LoadFixedAddresses(session_.paths.settingsFile, table,
                                                             channels_, &alarms, &addressFaults);
    bus_.SetAddressTable(table);
    if (read.ok()) {
        // A channel whose address does not fit is said once per reading of the file and gets
        // no requests, rather than polling whatever instrument the value wraps to.
        std::bitset<kMaxChannels> skipped;
        for (const AddressKeyFault& fault : addressFaults) {
            ShowStatus(AddressKeyFaultText(fault), kWarning);
            skipped.set(fault.channel - 1);
        }
        bus_.SetSkippedChannels(skipped);
        alarms_.TakeFileLimits(alarms);
        return true;
    }
    settingsFailure_ = SettingsReadFailureText(read);
    return false;
}

void MonitorCore::ShowKeptAddresses() {
    const BusAddressTable& table = bus_.AddressTable();
    std::vector<std::uint8_t> probed;
    for (unsigned i = 0; i < bus_.ChannelCount() && i < kMaxChannels; ++i)
        if (table[i] >= 1 && table[i] <= kHighestBusAddress) probed.push_back(table[i]);
    ShowStatus(KeptAddressesText(settingsFailure_, probed), kWarning);
}

void MonitorCore::ReadSettingsDialogFields(SettingsFields& fields, IMessageBoxes& boxes) {
    if (const IniReadResult read = ReadSettingsIntoFields(session_.paths.settingsFile, fields);
        !read.ok())
        boxes.ShowMessage(SettingsReadFailureText(read), kSettingsCaption, MessageIcon::Warning);
}

int MonitorCore::WriteSettingsDialogFields(const SettingsFields& fields, IMessageBoxes& boxes) {
    const int keysNotStored = WriteSettingsFromFields(session_.paths.settingsFile, fields);
    boxes.ShowMessage(SettingsWriteText(keysNotStored), kSettingsCaption,
                      keysNotStored > 0 ? MessageIcon::Warning : MessageIcon::Information);
    return keysNotStored;
}

}  // namespace zuz
