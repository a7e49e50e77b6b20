#include "platform/platform.h"

#include "util/inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace platform {
namespace {

class PosixFolders : public IFolders {
public:
    QString appDataFolder() const override {
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
        return base;
    }
    QString programFolder() const override {
        if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
        QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
        return QFileInfo(exe).absolutePath();
    }
    QString programPath() const override {
        if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
        return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    }
};

class IniRegistry : public IRegistry {
public:
    std::optional<QString> readString(const QString& keyPath, const QString& valueName) const override {
        TMemIniFile ini(DefaultRegistryFile());
        if (!ini.valueExists(keyPath, valueName)) return std::nullopt;
        return ini.readString(keyPath, valueName);
    }
};

class PosixSystemInfo : public ISystemInfo {
public:
    uint32_t volumeSerialNumber() const override {
        for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            QFile f(QString::fromLatin1(path));
            if (f.open(QIODevice::ReadOnly)) {
                uint32_t serial = SerialFromMachineId(f.readAll());
                if (serial != 0) return serial;
            }
        }
        return 0x4F525041; // no machine id: still a fixed number
    }
    uint32_t userDefaultLCID() const override {
        for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            QByteArray value = qgetenv(var);
            if (!value.isEmpty() && value != "C" && value != "POSIX" && !value.startsWith("C."))
                return LCIDFromLocaleName(QString::fromLatin1(value));
        }
        return LCIDFromLocaleName(QLocale::system().name());
    }
    QString shortDateFormat() const override { return QLocale::system().dateFormat(QLocale::ShortFormat); }
};

// Without a GUI library the desktop is reached through xdg-open; the desktop
// program installs the Qt desktop-services shell instead (platform/gui).
class XdgShell : public IShell {
public:
    bool openDocument(const QString& target) override {
        return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
    }
};

QMutex gMutex;
std::shared_ptr<IFolders> gFolders;
std::shared_ptr<IRegistry> gRegistry;
std::shared_ptr<ISystemInfo> gSystemInfo;
std::shared_ptr<IShell> gShell;

template <class T, class Impl> T& instanceOf(std::shared_ptr<T>& slot) {
    QMutexLocker lock(&gMutex);
    if (!slot) slot = std::make_shared<Impl>();
    return *slot;
}

template <class T> std::shared_ptr<T> exchangeImpl(std::shared_ptr<T>& slot, std::shared_ptr<T> impl) {
    QMutexLocker lock(&gMutex);
    std::shared_ptr<T> old = std::move(slot);
    slot = std::move(impl);
    return old;
}

// Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes it leaves undefined.
const char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

IFolders& folders() {
    return instanceOf<IFolders, PosixFolders>(gFolders);
}
IRegistry& registry() {
    return instanceOf<IRegistry, IniRegistry>(gRegistry);
}
ISystemInfo& systemInfo() {
    return instanceOf<ISystemInfo, PosixSystemInfo>(gSystemInfo);
}
IShell& shell() {
    return instanceOf<IShell, XdgShell>(gShell);
}

std::shared_ptr<IFolders> setFolders(std::shared_ptr<IFolders> impl) {
    return exchangeImpl(gFolders, std::move(impl));
}
std::shared_ptr<IRegistry> setRegistry(std::shared_ptr<IRegistry> impl) {
    return exchangeImpl(gRegistry, std::move(impl));
}
std::shared_ptr<ISystemInfo> setSystemInfo(std::shared_ptr<ISystemInfo> impl) {
    return exchangeImpl(gSystemInfo, std::move(impl));
}
std::shared_ptr<IShell> setShell(std::shared_ptr<IShell> impl) {
    return exchangeImpl(gShell, std::move(impl));
}

QByteArray ToAnsi(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(static_cast<char>(u));
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i)
            if (kCp1252High[i] != 0 && kCp1252High[i] == u) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        out.append(mapped);
    }
    return out;
}

QString FromAnsi(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && b < 0xA0)
            out.append(kCp1252High[b - 0x80] ? QChar(kCp1252High[b - 0x80]) : QChar(b));
        else
            out.append(QChar(b));
    }
    return out;
}

uint32_t LCIDFromLocaleName(const QString& name) {
    static const struct {
        const char* name;
        uint32_t lcid;
    } table[] = {
        {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
        {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07},
        {"de_LU", 0x1007}, {"de_LI", 0x1407}, {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C},
        {"fr_CH", 0x100C}, {"fr_LU", 0x140C}, {"it_IT", 0x0410}, {"it_CH", 0x0810}, {"es_ES", 0x0C0A},
        {"es_MX", 0x080A}, {"nl_NL", 0x0413}, {"nl_BE", 0x0813}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816},
        {"sv_SE", 0x041D}, {"da_DK", 0x0406}, {"nb_NO", 0x0414}, {"fi_FI", 0x040B}, {"pl_PL", 0x0415},
        {"cs_CZ", 0x0405}, {"sk_SK", 0x041B}, {"hu_HU", 0x040E}, {"ru_RU", 0x0419}, {"uk_UA", 0x0422},
        {"tr_TR", 0x041F}, {"el_GR", 0x0408}, {"ja_JP", 0x0411}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404},
        {"ko_KR", 0x0412}, {"he_IL", 0x040D}, {"ar_SA", 0x0401}, {"ro_RO", 0x0418}, {"bg_BG", 0x0402},
        {"hr_HR", 0x041A}, {"sl_SI", 0x0424}, {"lt_LT", 0x0427}, {"lv_LV", 0x0426}, {"et_EE", 0x0425},
    };
    QString key = name;
    qsizetype cut = key.indexOf(u'.');
    if (cut >= 0) key.truncate(cut);
    cut = key.indexOf(u'@');
    if (cut >= 0) key.truncate(cut);
    key.replace(u'-', u'_');
    for (const auto& entry : table)
        if (key.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) return entry.lcid;
    return 0x0409;
}

uint32_t SerialFromMachineId(const QByteArray& machineId) {
    QByteArray digits;
    for (char c : machineId.trimmed()) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits.append(c);
        if (digits.size() == 8) break;
    }
    if (digits.isEmpty()) return 0;
    return static_cast<uint32_t>(digits.toULong(nullptr, 16));
}

QString DefaultRegistryFile() {
    return folders().appDataFolder() + QStringLiteral("/ORPA-Outlook Sync/registry.ini");
}

} // namespace platform
