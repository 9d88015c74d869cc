"""The Windows program's resources and its portable zip, read back.

windres wrote the resources and icotool the icon file; here Debian's pefile
reads the built program's resource table: a GUI-subsystem x64 program with
icon group 1 (six 32-bit images drawn from the emblem), application
manifest 1 and version block 1 with every field the till declares. The
portable zip must hold the very files the build made.

Usage: resources_test.py PROGRAM.exe ICON_FOLDER DIST_FOLDER WEBVIEW2LOADER.dll
"""
import os
import struct
import sys
import unittest
import xml.etree.ElementTree as ET
import zipfile

import pefile

PROGRAM, ICON_FOLDER, DIST, LOADER = sys.argv[1:5]
del sys.argv[1:5]

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
PE = pefile.PE(PROGRAM)


def resources(kind, languages=None):
    """{name or id: bytes} of one resource type; `languages`, when given, a
    dict that receives each one's language id."""
    found = {}
    for entry in PE.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != kind:
            continue
        for named in entry.directory.entries:
            for language in named.directory.entries:
                data = language.data.struct
                key = named.id if named.name is None else str(named.name)
                found[key] = PE.get_data(data.OffsetToData, data.Size)
                if languages is not None:
                    languages[key] = language.id
    return found


def image_size(data):
    """(width, height, bits per pixel) of an icon image, PNG or BMP."""
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
        assert colour == 6, "PNG colour type %d is not RGBA" % colour
        return width, height, depth * 4
    header, width, height, _, bits = struct.unpack("<IiiHH", data[:16])
    assert header == 40, header
    return width, height // 2, bits  # a BMP icon counts its mask in its height


class ProgramTest(unittest.TestCase):
    def test_a_gui_program_for_x64(self):
        self.assertEqual(PE.FILE_HEADER.Machine, pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"])
        self.assertEqual(PE.OPTIONAL_HEADER.Subsystem,
                         pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"])
        self.assertEqual(os.path.basename(PROGRAM), "Quorel Repair.exe")

    def test_icon_group_1_has_the_six_32_bit_sizes_of_the_emblem(self):
        groups = resources(RT_GROUP_ICON)
        self.assertEqual(list(groups), [1])
        group = groups[1]
        reserved, kind, count = struct.unpack("<HHH", group[:6])
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        images = resources(RT_ICON)
        sizes = []
        for i in range(count):
            width, height, _, _, planes, bits, length, icon_id = struct.unpack(
                "<BBBBHHIH", group[6 + 14 * i:20 + 14 * i])
            size = width or 256
            self.assertEqual((width, planes, bits), (height, 1, 32))
            image = images[icon_id]
            self.assertEqual(len(image), length)
            self.assertEqual(image_size(image), (size, size, 32))
            sizes.append(size)
        self.assertEqual(sorted(sizes, reverse=True), [256, 128, 64, 48, 32, 16])
        # The largest is kept as PNG: the emblem as librsvg drew it.
        (largest,) = [images[struct.unpack("<H", group[18 + 14 * i:20 + 14 * i])[0]]
                      for i in range(count) if group[6 + 14 * i] == 0]
        with open(os.path.join(ICON_FOLDER, "quorel-repair-256.png"), "rb") as f:
            self.assertEqual(largest, f.read())

    def test_manifest_1(self):
        manifests = resources(RT_MANIFEST)
        self.assertEqual(list(manifests), [1])
        root = ET.fromstring(manifests[1])
        self.assertEqual(root.tag, ASM_V1 + "assembly")
        self.assertEqual(root.find(ASM_V1 + "assemblyIdentity").attrib, {
            "type": "win32", "name": "QuorelCloud.QuorelRepair", "version": "1.0.0.0",
            "processorArchitecture": "amd64"})
        self.assertEqual(root.find(ASM_V1 + "description").text, "Quorel Repair")
        level = root.find(".//%srequestedExecutionLevel" % ASM_V3)
        self.assertEqual(level.attrib, {"level": "asInvoker", "uiAccess": "false"})
        systems = [e.get("Id") for e in root.iter(COMPAT + "supportedOS")]
        self.assertEqual(systems, ["{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                                   "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"])
        settings = root.find(".//%swindowsSettings" % ASM_V3)
        self.assertEqual(
            {child.tag: child.text for child in settings},
            {"{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware": "true/pm",
             "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness":
                 "PerMonitorV2"})
        controls = root.find("%sdependency/%sdependentAssembly/%sassemblyIdentity"
                             % (ASM_V1, ASM_V1, ASM_V1))
        self.assertEqual(controls.attrib, {
            "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
            "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df",
            "language": "*"})

    def test_version_block_1(self):
        languages = {}
        self.assertEqual(list(resources(RT_VERSION, languages)), [1])
        self.assertEqual(languages[1], 0x040C)  # French (France)
        fixed = PE.VS_FIXEDFILEINFO[0]
        one = (1 << 16, 0)  # 1.0.0.0 as its two double words
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), one)
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), one)
        tables, translations = [], []
        for info in PE.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                tables = info.StringTable
            if info.Key == b"VarFileInfo":
                translations = [var.entry for var in info.Var]
        self.assertEqual(len(tables), 1)
        self.assertEqual(tables[0].LangID.lower(), b"040c04b0")  # French (France), Unicode
        self.assertEqual(tables[0].entries, {
            b"FileVersion": b"1.0.0.0", b"ProductVersion": b"1.0.0",
            b"FileDescription": b"Quorel Repair", b"ProductName": b"Quorel Repair",
            b"InternalName": b"QuorelRepair", b"OriginalFilename": b"Quorel Repair.exe",
            b"CompanyName": b"Quorel Cloud"})
        self.assertEqual(translations, [{b"Translation": "0x040c 0x04b0"}])


class DistributionTest(unittest.TestCase):
    def test_the_portable_zip_holds_the_program_and_the_loader(self):
        with open(PROGRAM, "rb") as f:
            program = f.read()
        with open(LOADER, "rb") as f:
            loader = f.read()
        with zipfile.ZipFile(os.path.join(DIST, "QuorelRepair-Portable.zip")) as zipped:
            files = {i.filename: zipped.read(i) for i in zipped.infolist() if not i.is_dir()}
        self.assertEqual(files, {"Quorel Repair/Quorel Repair.exe": program,
                                 "Quorel Repair/WebView2Loader.dll": loader})


if __name__ == "__main__":
    unittest.main(verbosity=2)
