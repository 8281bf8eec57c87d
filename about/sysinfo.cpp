#include "about/sysinfo.h"

#include "platform/error.h"
#include "platform/launch.h"
#include "platform/textcodec.h"
#include "platform/userfiles.h"

#include <algorithm>
#include <array>

namespace velkor::about {

SysInfoServices SysInfoServices::platform()
{
    return {os::createSystemRegistry(), platform::launchProgram, platform::fileTest};
}

SysInfoLauncher::SysInfoLauncher(SysInfoServices services, Tell tell)
    : m_services(std::move(services)), m_tell(std::move(tell))
{
}

void SysInfoLauncher::StartSysInfo()
{
    try {
        QString SysInfoPath;
        // The first place names the tool itself, taken as it stands.
        if (GetKeyValue(os::hkeyLocalMachine, QLatin1String(msinfoKey), QLatin1String(msinfoValue),
                        SysInfoPath)) {
            m_services.launchProgram(SysInfoPath);
            return;
        }
        // The second names the folder it is in.
        if (GetKeyValue(os::hkeyLocalMachine, QLatin1String(toolsLocationKey),
                        QLatin1String(toolsLocationValue), SysInfoPath)) {
            SysInfoPath += QLatin1String(msinfoFileName);
            if (!m_services.fileTest(SysInfoPath).isEmpty()) {
                m_services.launchProgram(SysInfoPath);
                return;
            }
        }
    } catch (const platform::Error&) {
        // Whatever went wrong, the user is told the same.
    }
    m_tell(QLatin1String(sysInfoUnavailable));
}

namespace {
// Closes an open key however the read ends.
class OpenKey
{
public:
    OpenKey(os::Registry& registry, os::RegKey key) : m_registry(registry), m_key(key) {}
    ~OpenKey() { m_registry.RegCloseKey(m_key); }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

private:
    os::Registry& m_registry;
    os::RegKey m_key;
};
} // namespace

bool SysInfoLauncher::GetKeyValue(os::RegKey KeyRoot, const QString& KeyName,
                                  const QString& SubKeyRef, QString& KeyVal)
{
    os::Registry& registry = *m_services.registry;
    os::RegKey hKey = 0;
    // Read rights are all it takes, and all a user without admin rights has.
    if (registry.RegOpenKeyExA(KeyRoot, platform::encodeSystemText(KeyName).constData(), 0,
                               os::keyRead, &hKey) != os::errorSuccess) {
        KeyVal.clear();
        return false;
    }
    const OpenKey open(registry, hKey);

    std::array<unsigned char, valueBufferSize> buffer{};
    std::uint32_t size = valueBufferSize;
    std::uint32_t type = 0;
    if (registry.RegQueryValueExA(hKey, platform::encodeSystemText(SubKeyRef).constData(), nullptr,
                                  &type, buffer.data(), &size) != os::errorSuccess) {
        KeyVal.clear();
        return false;
    }

    // The trim below looks at the value's last byte. A value of no bytes
    // has none: the byte before the first is outside the buffer, which is a
    // subscript out of range, as indexing it has always been. The error
    // passes to StartSysInfo, which tells the user the tool is unavailable;
    // the key is closed on the way out.
    if (size == 0)
        throw platform::Error(platform::Error::SubscriptOutOfRange,
                              QStringLiteral("The registry value ") + SubKeyRef +
                                  QStringLiteral(" holds no data."));
    // A string stored with its terminating zero loses only that zero.
    const std::size_t length = std::min<std::size_t>(size, buffer.size());
    const std::size_t kept = buffer[length - 1] == 0 ? length - 1 : length;

    switch (type) {
    case os::regSz:
        KeyVal = platform::decodeSystemText(
            QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(kept)));
        break;
    case os::regDword: {
        // Stored least significant byte first; the buffer is zero past the data.
        const std::uint32_t number = std::uint32_t{buffer[0]} | std::uint32_t{buffer[1]} << 8 |
                                     std::uint32_t{buffer[2]} << 16 |
                                     std::uint32_t{buffer[3]} << 24;
        KeyVal = QString::number(number);
        break;
    }
    default:
        // Other types are read but not turned into text.
        break;
    }
    return true;
}

} // namespace velkor::about
