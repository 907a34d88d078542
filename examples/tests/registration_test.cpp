// The registration round trip of corvexdemo.dll through regsvr32: what
// DllRegisterServer writes (through varcon's forwarder into libyt), that a
// script can then create the objects, and that after regsvr32 /u the keys
// are gone and CreateObject fails. The spreadsheet program's Range
// interface, whose identifier the sheet's Range carries, is never written
// nor touched, whether the spreadsheet registered it or not.
#include "childprocess.h"

#include "corvexdemo.h"
#include "corvexsheet.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <fstream>
#include <map>
#include <string>

namespace {

const char kRangeKey[] = "Interface\\{00020846-0000-0000-C000-000000000046}";

std::string GuidText(const GUID &guid) {
    wchar_t wide[40];
    StringFromGUID2(guid, wide, 40);
    std::string text;
    for (const wchar_t *p = wide; *p; ++p) text.push_back(static_cast<char>(*p));
    return text;
}

bool KeyExists(const std::string &path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A value of a key below HKEY_CLASSES_ROOT ("" for the default value), or
// "(missing)".
std::string Value(const std::string &path, const char *name = "") {
    char text[1024];
    DWORD size = sizeof text;
    if (RegGetValueA(HKEY_CLASSES_ROOT, path.c_str(), *name ? name : nullptr, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS)
        return "(missing)";
    return text;
}

// Everything under a key, as "subpath|name=value" lines, to compare.
void Dump(HKEY root, const std::string &path, std::string *out) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    char name[256];
    BYTE data[1024];
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
        *out += path + "|" + name + "=" + std::string(reinterpret_cast<char *>(data), dataSize) + "\n";
    }
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        Dump(root, path + "\\" + name, out);
    }
    RegCloseKey(key);
}

std::string RangeInterface() {
    std::string text = KeyExists(kRangeKey) ? "present\n" : "absent\n";
    Dump(HKEY_CLASSES_ROOT, kRangeKey, &text);
    return text;
}

// Registers the Range interface as the spreadsheet program would.
void InstallSpreadsheetRange() {
    const std::string range = kRangeKey;
    RegSetValueA(HKEY_CLASSES_ROOT, range.c_str(), REG_SZ, "Range", 5);
    RegSetValueA(HKEY_CLASSES_ROOT, (range + "\\ProxyStubClsid32").c_str(), REG_SZ,
                 "{00020424-0000-0000-C000-000000000046}", 38);
    RegSetValueA(HKEY_CLASSES_ROOT, (range + "\\TypeLib").c_str(), REG_SZ, "{00020813-0000-0000-C000-000000000046}",
                 38);
    HKEY key = nullptr;
    RegOpenKeyExA(HKEY_CLASSES_ROOT, (range + "\\TypeLib").c_str(), 0, KEY_WRITE, &key);
    RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE *>("1.9"), 4);
    RegCloseKey(key);
}

std::string Dll() { return TestFolder() + "corvexdemo.dll"; }

unsigned long Regsvr32(const char *options) {
    return RunCommandLine(std::string("regsvr32 ") + options + " \"" + Dll() + "\"").exitCode;
}

// What a script makes of CreateObject for each ProgID: the object's type
// name, or the error number.
std::string CreateFromScript() {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "corvexdemo_create.vbs";
    {
        std::ofstream script(path, std::ios::binary);
        script << "On Error Resume Next\r\n"
                  "For Each p In Array(\"Corvex.Options\", \"Corvex.Demo\", \"Corvex.Sheet\", \"Corvex.Demo.1\")\r\n"
                  "  Set o = CreateObject(p)\r\n"
                  "  If Err.Number = 0 Then WScript.Echo p & \" \" & TypeName(o) Else WScript.Echo p & \" error \" & Err.Number\r\n"
                  "  Err.Clear\r\n"
                  "  Set o = Nothing\r\n"
                  "Next\r\n"
                  "Set f = CreateObject(\"Corvex.Options\")\r\n"
                  "f.ArrayOptions.FitRange = True\r\n"
                  "Set r = CreateObject(\"Corvex.Demo\").WriteRange(Array(1, 2), CreateObject(\"Corvex.Sheet\").Range(\"A1\"), f)\r\n"
                  "If Err.Number = 0 Then WScript.Echo \"fitted \" & r.Address Else WScript.Echo \"fit error \" & Err.Number\r\n"
                  "WScript.Echo \"end\"\r\n";
    }
    const ChildRun run = RunCommandLine("cscript //nologo \"" + path + "\"");
    DeleteFileA(path.c_str());
    return run.out;
}

struct ServedClass {
    const CLSID *clsid;
    const char *progId;
    const char *description;
};

const ServedClass kClasses[] = {
    {&CLSID_Options, "Corvex.Options", "Corvex conversion options"},
    {&CLSID_Demo, "Corvex.Demo", "Corvex conversion demonstration"},
    {&CLSID_Sheet, "Corvex.Sheet", "Corvex in-memory spreadsheet"},
};

#ifdef _WIN64
const char kTypeLibPlatform[] = "win64";
#else
const char kTypeLibPlatform[] = "win32";
#endif

const IID *const kRegisteredInterfaces[] = {&IID_IConversionOptions, &IID_IArrayOptions, &IID_IDataOptions, &IID_IDemo,
                                            &IID_ISheet};

void ExpectRegistered() {
    for (const ServedClass &c : kClasses) {
        SCOPED_TRACE(c.progId);
        const std::string key = "CLSID\\" + GuidText(*c.clsid);
        EXPECT_EQ(Value(key), c.description);
        EXPECT_EQ(_stricmp(Value(key + "\\InprocServer32").c_str(), Dll().c_str()), 0) << Value(key + "\\InprocServer32");
        EXPECT_EQ(Value(key + "\\InprocServer32", "ThreadingModel"), "Both");
        EXPECT_EQ(Value(key + "\\ProgID"), std::string(c.progId) + ".1");
        EXPECT_EQ(Value(key + "\\VersionIndependentProgID"), c.progId);
        EXPECT_EQ(Value(key + "\\TypeLib"), GuidText(LIBID_CorvexDemo));
        EXPECT_EQ(Value(key + "\\Version"), "1.0");
        EXPECT_TRUE(KeyExists(key + "\\Programmable"));
        EXPECT_EQ(Value(std::string(c.progId) + "\\CLSID"), GuidText(*c.clsid));
        EXPECT_EQ(Value(std::string(c.progId) + "\\CurVer"), std::string(c.progId) + ".1");
        EXPECT_EQ(Value(std::string(c.progId) + ".1\\CLSID"), GuidText(*c.clsid));
        // Clients of the other bitness get the object from the platform's
        // surrogate: the class names its AppID, whose DllSurrogate is empty.
        EXPECT_EQ(Value(key, "AppID"), GuidText(*c.clsid));
        EXPECT_EQ(Value("AppID\\" + GuidText(*c.clsid)), c.description);
        EXPECT_EQ(Value("AppID\\" + GuidText(*c.clsid), "DllSurrogate"), "");
    }
    // The type library is registered for the platform of the DLL's bitness.
    const std::string library = "TypeLib\\" + GuidText(LIBID_CorvexDemo) + "\\1.0\\0\\" + kTypeLibPlatform;
    EXPECT_EQ(_stricmp(Value(library).c_str(), Dll().c_str()), 0) << Value(library);
    for (const IID *iid : kRegisteredInterfaces)
        EXPECT_EQ(Value("Interface\\" + GuidText(*iid) + "\\TypeLib"), GuidText(LIBID_CorvexDemo)) << GuidText(*iid);
    // The sheet's own type library, which carries the Range, is not registered.
    EXPECT_FALSE(KeyExists("TypeLib\\" + GuidText(LIBID_CorvexSheet)));
}

void ExpectUnregistered() {
    for (const ServedClass &c : kClasses) {
        SCOPED_TRACE(c.progId);
        EXPECT_FALSE(KeyExists("CLSID\\" + GuidText(*c.clsid)));
        EXPECT_FALSE(KeyExists(c.progId));
        EXPECT_FALSE(KeyExists(std::string(c.progId) + ".1"));
        EXPECT_FALSE(KeyExists("AppID\\" + GuidText(*c.clsid)));
    }
    EXPECT_FALSE(KeyExists("TypeLib\\" + GuidText(LIBID_CorvexDemo)));
    for (const IID *iid : kRegisteredInterfaces) EXPECT_FALSE(KeyExists("Interface\\" + GuidText(*iid)));
}

// Created, and a sheet's Range recognised as a Range (resized to fit).
const char kCreated[] = "Corvex.Options IConversionOptions\nCorvex.Demo IDemo\nCorvex.Sheet ISheet\n"
                        "Corvex.Demo.1 IDemo\nfitted $A$1:$B$1\nend\n";
const char kNotCreated[] = "Corvex.Options error 429\nCorvex.Demo error 429\nCorvex.Sheet error 429\n"
                           "Corvex.Demo.1 error 429\nfit error 429\nend\n";

TEST(Registration, RoundTripWithTheSpreadsheetsRangeRegistered) {
    ASSERT_EQ(Regsvr32("/u /s"), 0u);  // from an earlier run, if any
    InstallSpreadsheetRange();
    const std::string range = RangeInterface();
    ASSERT_NE(range.find("ProxyStubClsid32"), std::string::npos);

    ASSERT_EQ(Regsvr32("/s"), 0u);
    ExpectRegistered();
    EXPECT_EQ(RangeInterface(), range);
    EXPECT_EQ(CreateFromScript(), kCreated);
    EXPECT_EQ(RangeInterface(), range);

    ASSERT_EQ(Regsvr32("/u /s"), 0u);
    ExpectUnregistered();
    EXPECT_EQ(RangeInterface(), range);
    EXPECT_EQ(CreateFromScript(), kNotCreated);
    EXPECT_EQ(Regsvr32("/u /s"), 0u) << "a second unregistration succeeds too";

    RegDeleteTreeA(HKEY_CLASSES_ROOT, kRangeKey);
}

TEST(Registration, RoundTripWithoutTheSpreadsheet) {
    RegDeleteTreeA(HKEY_CLASSES_ROOT, kRangeKey);
    ASSERT_EQ(Regsvr32("/s"), 0u);
    ExpectRegistered();
    EXPECT_EQ(CreateFromScript(), kCreated);  // Ranges recognised without any Range key
    EXPECT_FALSE(KeyExists(kRangeKey));
    ASSERT_EQ(Regsvr32("/u /s"), 0u);
    ExpectUnregistered();
    EXPECT_FALSE(KeyExists(kRangeKey));
}

}  // namespace
