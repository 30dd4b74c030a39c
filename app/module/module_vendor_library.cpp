// The device maker's audio library package, shipped beside the client as "Velmo.iPAQUtil.txt" so
// that the device does not install it unasked.
#include <memory>
#include <vector>

#include "app/module/velmo_module.h"
#include "foundation/file.h"
#include "platform/base/log.h"
#include "platform/shell/installer.h"

namespace {

constexpr const char16_t* kShippedName = u"Velmo.iPAQUtil.txt";
constexpr const char16_t* kPackageName = u"Velmo.iPAQUtil.CAB";

WString InFolder(const WString& folder, const char16_t* name) {
    WString path = folder;
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    path += name;
    return path;
}

}  // namespace

void CVelmoModule::InstallHPLibrary(const WString& installDirectory) {
    const WString package = InFolder(installDirectory, kPackageName);
    // A failed rename is not reported: a package renamed by an earlier start is still handed on.
    (void)ReplaceFile(InFolder(installDirectory, kShippedName), package);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = ReadWholeFile(package, size);
    if (!bytes) {
        plat::log::Write("module", "the audio library package is not in the installation");
        return;
    }
    const std::vector<uint8_t> content(bytes.get(), bytes.get() + size);
    if (!plat::shell::OpenWithInstaller(kPackageName, content))
        plat::log::Write("module", "the installer did not take the audio library package");
}

void CVelmoModule::RemoveHPLibraryPackage(const WString& installDirectory) {
    for (const char16_t* name : {kShippedName, kPackageName}) {
        const WString path = InFolder(installDirectory, name);
        if (FileExists(path) && !RemoveFile(path))
            plat::log::Write("module", "an audio library package could not be removed");
    }
}
