; Installer of the plug-in: copies the DLL and registers it where Firefox looks for
; NPAPI plug-ins on Windows. Machine-wide (HKLM, Program Files, asks for
; administrator rights) by default; per-user with /CurrentUser (HKCU, the user's
; own programs folder, needs no rights). /S installs and uninstalls silently.
; On 64-bit Windows it installs the 64-bit DLL too, for 64-bit browsers: in the
; 64-bit Program Files and the 64-bit view of HKLM, or beside the 32-bit one for
; the user, under a key name of its own (HKCU has one view for both kinds).
; /AllowedOrigins=https://a.example;https://*.b.example (machine-wide only) writes
; those entries as the machine policy AllowedOrigins, a multi-string under
; HKLM\SOFTWARE\Policies\Palomir\Plugin in the view the plug-ins read (the
; 64-bit one on 64-bit Windows); the uninstaller removes it. Without the option
; nothing is written there. An upgrade writes the list it is given.
;
;
; It also installs the native messaging host for today's browsers, beside the
; DLL of the Windows's own kind (the 64-bit host on 64-bit Windows, as a 32-bit
; one would see System32 redirected), with its two manifests, and registers
; them for Chrome, Edge and Firefox in the root of its mode (HKLM or HKCU), in
; the 64-bit view on 64-bit Windows. The uninstaller removes them, and the
; keys above them that the install made.
;
; makensis -DDLL=path\to\npPalomirFirefoxPlugin.dll -DDLL64=path\to\x64\npPalomirFirefoxPlugin.dll
;          -DHOST=path\to\PalomirNativeHost.exe -DHOST64=path\to\x64\PalomirNativeHost.exe
;          -DHOST_MANIFESTS=path\to\PalomirHostManifests.dll
;          -DOUTFILE=Setup.exe [-DVERSION=a.b.c.d] -DMSI_UPGRADE_CODE=GUID [-DSIGN=path/to/sign.sh]

Unicode true
SetCompressor /SOLID lzma

!ifndef DLL
  !error "-DDLL= must name the plug-in library to carry"
!endif
!ifndef DLL64
  !error "-DDLL64= must name the 64-bit plug-in library to carry"
!endif
!ifndef HOST | HOST64 | HOST_MANIFESTS
  !error "-DHOST=, -DHOST64= and -DHOST_MANIFESTS= must name both host programs and the library that writes their manifests"
!endif
!ifndef MSI_UPGRADE_CODE
  !error "-DMSI_UPGRADE_CODE= must give the UpgradeCode of the MSI package"
!endif
!ifndef OUTFILE
  !define OUTFILE "PalomirPluginSetup.exe"
!endif
!ifndef VERSION
  !define VERSION "10.16.0.0"
!endif

; The MIME type ends in the version with underscores for the points.
!searchreplace VERSION_UNDERSCORED "${VERSION}" "." "_"
!define MIME_TYPE "application/palomir-firefox-plugin_${VERSION_UNDERSCORED}"
!define PRODUCT_NAME "Palomir Plugin"
!define VENDOR "Palomir Ltd."
!define DESCRIPTION "Palomir Plugin"
!define PLUGIN_ID "@palomir.com/PalomirFirefoxPlugin"
!define PLUGINS_KEY "SOFTWARE\MozillaPlugins"
!define PLUGIN_KEY "${PLUGINS_KEY}\${PLUGIN_ID},version=${VERSION}"
!define PLUGIN_KEY64 "${PLUGINS_KEY}\${PLUGIN_ID}-x64,version=${VERSION}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\PalomirFirefoxPlugin"
!define DLL_NAME "npPalomirFirefoxPlugin.dll"
!define POLICY_VENDOR_KEY "SOFTWARE\Policies\Palomir"
!define POLICY_KEY "SOFTWARE\Policies\Palomir\Plugin"
!define POLICY_VALUE "AllowedOrigins"
!define OPTION_ORIGINS "/AllowedOrigins="
; The native messaging host, its manifests, and where each browser looks it up
; (under HKLM or HKCU): Chrome, Edge, Firefox.
!define HOST_NAME "com.palomir.plugin"
!define HOST_EXE "PalomirNativeHost.exe"
!define CHROMIUM_MANIFEST "${HOST_NAME}.chromium.json"
!define FIREFOX_MANIFEST "${HOST_NAME}.firefox.json"
!define CHROME_HOSTS "SOFTWARE\Google\Chrome\NativeMessagingHosts"
!define EDGE_HOSTS "SOFTWARE\Microsoft\Edge\NativeMessagingHosts"
!define FIREFOX_HOSTS "SOFTWARE\Mozilla\NativeMessagingHosts"

; The uninstaller is signed as it is written out, before it is packed, and the
; installer once it is complete; a failed signing fails the build.
!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

Name "${PRODUCT_NAME} ${VERSION}"
OutFile "${OUTFILE}"
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=1033 "CompanyName" "${VENDOR}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT_NAME} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${VENDOR}"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_INSTDIR "Palomir\FirefoxPlugin"
!define MULTIUSER_INSTALLMODE_FUNCTION VersionedInstallDir
!define MULTIUSER_INSTALLMODE_UNFUNCTION un.VersionedInstallDir
!include MultiUser.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

; Where the 64-bit DLL goes, on 64-bit Windows only.
Var InstDir64
; Where the host program goes: beside the DLL of the Windows's own kind.
Var HostDir
; The list of /AllowedOrigins=, as given.
Var AllowedOrigins

; Each version has a folder of its own: a browser that still holds the old DLL
; loaded cannot block the upgrade.
Function VersionedInstallDir
  StrCpy $INSTDIR "$INSTDIR\${VERSION}"
FunctionEnd
Function un.VersionedInstallDir
FunctionEnd

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  !insertmacro MULTIUSER_INIT
  Call RefuseBesideMsiInstall
  Call ReadAllowedOriginsOption
FunctionEnd

; Refuses the install: a message, or exit code 2 when silent.
!macro Refuse text
  MessageBox MB_ICONSTOP "${text}" /SD IDOK
  SetErrorLevel 2
  Quit
!macroend

; $AllowedOrigins from /AllowedOrigins=LIST, /AllowedOrigins="LIST" or
; "/AllowedOrigins=LIST": the text up to the next blank, or up to the closing
; quote. GetOptions would end it at the first "/" of "https://". Only a
; machine-wide install writes the machine policy; and a command line that fills
; NSIS's string may have lost the end of the list, which could leave a shorter,
; other name: both are refused.
Function ReadAllowedOriginsOption
  StrCpy $AllowedOrigins ""
  StrLen $R1 $CMDLINE
  IntOp $R2 ${NSIS_MAX_STRLEN} - 1
  ${If} $R1 >= $R2
    !insertmacro Refuse "The command line is too long to be read whole: the end of ${OPTION_ORIGINS} may be lost. Give the list to the MSI package, or set it by group policy."
  ${EndIf}
  ${GetParameters} $R0
  StrLen $R1 $R0
  StrLen $R2 "${OPTION_ORIGINS}"
  StrCpy $R3 0
  StrCpy $R5 " " ; what ends the list
  ${Do}
    ${If} $R3 >= $R1
      Return
    ${EndIf}
    StrCpy $R4 $R0 $R2 $R3
    ${If} $R4 == "${OPTION_ORIGINS}"
      ${IfThen} $R3 == 0 ${|} ${ExitDo} ${|}
      IntOp $R6 $R3 - 1
      StrCpy $R4 $R0 1 $R6
      ${IfThen} $R4 == " " ${|} ${ExitDo} ${|}
      ${If} $R4 == '"'
        StrCpy $R5 '"'
        ${ExitDo}
      ${EndIf}
    ${EndIf}
    IntOp $R3 $R3 + 1
  ${Loop}
  IntOp $R3 $R3 + $R2
  StrCpy $R4 $R0 1 $R3
  ${If} $R4 == '"'
  ${AndIf} $R5 == " "
    StrCpy $R5 '"'
    IntOp $R3 $R3 + 1
  ${EndIf}
  ${Do}
    StrCpy $R4 $R0 1 $R3
    ${IfThen} $R4 == "" ${|} ${ExitDo} ${|}
    ${IfThen} $R4 == $R5 ${|} ${ExitDo} ${|}
    StrCpy $AllowedOrigins "$AllowedOrigins$R4"
    IntOp $R3 $R3 + 1
  ${Loop}
  ${If} $AllowedOrigins != ""
  ${AndIf} $MultiUser.InstallMode != "AllUsers"
    !insertmacro Refuse "${OPTION_ORIGINS} sets a machine policy: it needs a machine-wide install (/AllUsers), not /CurrentUser."
  ${EndIf}
FunctionEnd

; The MSI package writes the same machine-wide registration: the two exclude
; each other, so that removing one never breaks the other's. A per-user install
; has a registration of its own and may stand beside it.
Function RefuseBesideMsiInstall
  ${If} $MultiUser.InstallMode == "AllUsers"
    System::Call 'msi::MsiEnumRelatedProductsW(w "{${MSI_UPGRADE_CODE}}", i 0, i 0, w .r0) i .r1'
    ${If} $1 == 0
      !insertmacro Refuse "${PRODUCT_NAME} is already installed for all users by its MSI package. Remove it first, from the list of installed programs, or install for the current user only (/CurrentUser)."
    ${EndIf}
  ${EndIf}
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

; An earlier install of this product, of any version and in this mode, is
; uninstalled first, so only one registration and one copy remain.
Function RemovePreviousInstall
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\Uninstall.exe"
    ExecWait '"$0\Uninstall.exe" /S /$MultiUser.InstallMode _?=$0'
    Delete "$0\Uninstall.exe"
    RMDir "$0"
    RMDir "$0\.."
  ${EndIf}
FunctionEnd

; Whether a key is absent in the registry view in use: the uninstaller removes
; a key only when this installer made it.
!macro KeyAbsent result root key
  StrCpy ${result} "0"
  ClearErrors
  EnumRegKey $2 ${root} "${key}" 0
  ${If} ${Errors}
    StrCpy ${result} "1"
  ${EndIf}
!macroend

; The machine policy, in the view the plug-ins read: $AllowedOrigins split at
; ";", each entry without the blanks around it, empty ones left out, as one
; multi-string. The uninstall entry records that it was written and which keys
; were made for it. NSIS writes no multi-string of its own.
Function WritePolicy
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  !insertmacro KeyAbsent $6 HKLM "${POLICY_VENDOR_KEY}"
  !insertmacro KeyAbsent $7 HKLM "${POLICY_KEY}"
  SetRegView default
  ; Every entry and its terminator fit in the list's length and one more, and
  ; the list's end in one more still.
  StrLen $R1 $AllowedOrigins
  IntOp $R2 $R1 + 2
  IntOp $R2 $R2 * 2
  System::Alloc $R2
  Pop $R3
  StrCpy $R4 0 ; where in the list
  StrCpy $R5 0 ; bytes written
  ${DoWhile} $R4 <= $R1
    StrCpy $R6 ""
    ${Do}
      StrCpy $R7 $AllowedOrigins 1 $R4
      IntOp $R4 $R4 + 1
      ${IfThen} $R7 == "" ${|} ${ExitDo} ${|}
      ${IfThen} $R7 == ";" ${|} ${ExitDo} ${|}
      StrCpy $R6 "$R6$R7"
    ${Loop}
    ${Do}
      StrCpy $R7 $R6 1
      ${If} $R7 == " "
      ${OrIf} $R7 == "$\t"
        StrCpy $R6 $R6 "" 1
      ${Else}
        ${ExitDo}
      ${EndIf}
    ${Loop}
    ${Do}
      StrCpy $R7 $R6 1 -1
      ${If} $R7 == " "
      ${OrIf} $R7 == "$\t"
        StrCpy $R6 $R6 -1
      ${Else}
        ${ExitDo}
      ${EndIf}
    ${Loop}
    ${If} $R6 != ""
      IntOp $R7 $R3 + $R5
      System::Call "kernel32::lstrcpyW(p R7, w R6)"
      StrLen $R7 $R6
      IntOp $R7 $R7 + 1
      IntOp $R7 $R7 * 2
      IntOp $R5 $R5 + $R7
    ${EndIf}
  ${Loop}
  ${If} $R5 > 0
    IntOp $R7 $R3 + $R5
    System::Call "*$R7(&i2 0)"
    IntOp $R5 $R5 + 2
    ; KEY_SET_VALUE, and KEY_WOW64_64KEY on 64-bit Windows.
    StrCpy $R7 0x2
    ${If} ${RunningX64}
      StrCpy $R7 0x102
    ${EndIf}
    System::Call "advapi32::RegCreateKeyExW(p 0x80000002, w '${POLICY_KEY}', i 0, p 0, i 0, i R7, p 0, *p .R8, p 0) i .R9"
    ${If} $R9 == 0
      System::Call "advapi32::RegSetValueExW(p R8, w '${POLICY_VALUE}', i 0, i 7, p R3, i R5) i .R9"
      System::Call "advapi32::RegCloseKey(p R8)"
      WriteRegDWORD HKLM "${UNINSTALL_KEY}" "PolicyWritten" 1
      WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedPolicyVendorKey" $6
      WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CreatedPolicyKey" $7
    ${EndIf}
    ; The plug-in is installed; the policy is not: said, and exit code 2.
    ${If} $R9 != 0
      MessageBox MB_ICONSTOP "Cannot write the machine policy HKLM\${POLICY_KEY}\${POLICY_VALUE} (error $R9)." /SD IDOK
      SetErrorLevel 2
    ${EndIf}
  ${EndIf}
  System::Free $R3
FunctionEnd

; The machine policy this install wrote, and the keys it made for it.
Function un.RemovePolicy
  ReadRegDWORD $R0 HKLM "${UNINSTALL_KEY}" "PolicyWritten"
  ReadRegDWORD $R1 HKLM "${UNINSTALL_KEY}" "CreatedPolicyVendorKey"
  ReadRegDWORD $R2 HKLM "${UNINSTALL_KEY}" "CreatedPolicyKey"
  ${If} $R0 == 1
    ${If} ${RunningX64}
      SetRegView 64
    ${EndIf}
    DeleteRegValue HKLM "${POLICY_KEY}" "${POLICY_VALUE}"
    ${If} $R2 == 1
      DeleteRegKey /ifempty HKLM "${POLICY_KEY}"
    ${EndIf}
    ${If} $R1 == 1
      DeleteRegKey /ifempty HKLM "${POLICY_VENDOR_KEY}"
    ${EndIf}
    SetRegView default
  ${EndIf}
FunctionEnd

; The registration of one DLL under the plug-ins key of the view in use.
!macro RegisterPlugin key dll
  WriteRegStr SHCTX "${key}" "Path" "${dll}"
  WriteRegStr SHCTX "${key}" "Description" "${DESCRIPTION}"
  WriteRegStr SHCTX "${key}" "ProductName" "${PRODUCT_NAME}"
  WriteRegStr SHCTX "${key}" "Vendor" "${VENDOR}"
  WriteRegStr SHCTX "${key}" "Version" "${VERSION}"
  WriteRegStr SHCTX "${key}\MimeTypes\${MIME_TYPE}" "Description" "${DESCRIPTION}"
!macroend

; $R1: the highest key on the way to the key $R0 (below SOFTWARE) that is
; absent in the view in use, or "" when $R0 exists: what the install makes,
; and the uninstaller may remove again.
Function FirstAbsentKey
  StrCpy $R1 ""
  StrLen $R2 $R0
  StrLen $R3 "SOFTWARE\"
  ${Do}
    IntOp $R3 $R3 + 1
    ${IfThen} $R3 > $R2 ${|} ${ExitDo} ${|}
    StrCpy $R4 $R0 1 $R3
    ${If} $R4 == "\"
    ${OrIf} $R3 == $R2
      StrCpy $R4 $R0 $R3
      !insertmacro KeyAbsent $R5 SHCTX $R4
      ${If} $R5 == "1"
        StrCpy $R1 $R4
        ${ExitDo}
      ${EndIf}
    ${EndIf}
  ${Loop}
FunctionEnd

; One browser's registration of the host: its key's default value names the
; manifest, and the entry in the list of installed programs records the key
; the install made for it.
!macro RegisterHost hosts manifest created
  StrCpy $R0 "${hosts}"
  Call FirstAbsentKey
  WriteRegStr SHCTX "${hosts}\${HOST_NAME}" "" "${manifest}"
  StrCpy ${created} $R1
!macroend

; The host program beside the DLL of this Windows's kind, its manifests beside
; it, written by the library the setup carries, and its registrations for each
; browser, in the 64-bit view on 64-bit Windows (every browser reads it there;
; the 32-bit view, which each reads first, is left empty).
Function InstallHost
  ${If} $InstDir64 != ""
    StrCpy $HostDir $InstDir64
    SetOutPath "$HostDir"
    File "/oname=${HOST_EXE}" "${HOST64}"
  ${Else}
    StrCpy $HostDir $INSTDIR
    SetOutPath "$HostDir"
    File "/oname=${HOST_EXE}" "${HOST}"
  ${EndIf}
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "NativeHost" "$HostDir\${HOST_EXE}"
  InitPluginsDir
  File "/oname=$PLUGINSDIR\PalomirHostManifests.dll" "${HOST_MANIFESTS}"
  System::Call '"$PLUGINSDIR\PalomirHostManifests.dll"::WriteHostManifests(w "$HostDir\${HOST_EXE}", w "$HostDir\${CHROMIUM_MANIFEST}", w "$HostDir\${FIREFOX_MANIFEST}") i .r0 ?u'
  ; Without its manifests the host is not registered: a key naming none would
  ; hide another install's from the browsers. Said, and exit code 2.
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "Cannot write the manifests of the host program in $HostDir (error $0): today's browsers will not find it." /SD IDOK
    SetErrorLevel 2
    Return
  ${EndIf}
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  !insertmacro RegisterHost "${CHROME_HOSTS}" "$HostDir\${CHROMIUM_MANIFEST}" $6
  !insertmacro RegisterHost "${EDGE_HOSTS}" "$HostDir\${CHROMIUM_MANIFEST}" $7
  !insertmacro RegisterHost "${FIREFOX_HOSTS}" "$HostDir\${FIREFOX_MANIFEST}" $8
  SetRegView default
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "CreatedChromeHostsKey" $6
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "CreatedEdgeHostsKey" $7
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "CreatedFirefoxHostsKey" $8
FunctionEnd

Section "Plug-in" SecPlugin
  SectionIn RO
  Call RemovePreviousInstall

  ; Both views are looked at before either is written: for the user they are
  ; one key.
  !insertmacro KeyAbsent $1 SHCTX "${PLUGINS_KEY}"
  StrCpy $3 "0"
  StrCpy $InstDir64 ""
  ${If} ${RunningX64}
    SetRegView 64
    !insertmacro KeyAbsent $3 SHCTX "${PLUGINS_KEY}"
    SetRegView default
    ${If} $MultiUser.InstallMode == "AllUsers"
      StrCpy $InstDir64 "$PROGRAMFILES64\Palomir\FirefoxPlugin\${VERSION}"
    ${Else}
      StrCpy $InstDir64 "$INSTDIR\x64"
    ${EndIf}
  ${EndIf}

  SetOutPath "$INSTDIR"
  File "/oname=${DLL_NAME}" "${DLL}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  !insertmacro RegisterPlugin "${PLUGIN_KEY}" "$INSTDIR\${DLL_NAME}"

  ${If} $InstDir64 != ""
    SetOutPath "$InstDir64"
    File "/oname=${DLL_NAME}" "${DLL64}"
    SetRegView 64
    !insertmacro RegisterPlugin "${PLUGIN_KEY64}" "$InstDir64\${DLL_NAME}"
    SetRegView default
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation64" "$InstDir64"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "PluginKey64" "${PLUGIN_KEY64}"
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "CreatedPluginsKey64" $3
  ${EndIf}

  Call InstallHost

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${VENDOR}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "PluginKey" "${PLUGIN_KEY}"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "CreatedPluginsKey" $1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} $AllowedOrigins != ""
    Call WritePolicy
  ${EndIf}
SectionEnd

; One browser's registration of the host, and the keys above it up to the one
; the install made ($R1, "" for none), each only while it is empty.
Function un.UnregisterHost
  DeleteRegKey SHCTX "$R0\${HOST_NAME}"
  StrLen $R3 $R1
  ${DoWhile} $R3 > 0
    DeleteRegKey /ifempty SHCTX $R0
    ${IfThen} $R0 == $R1 ${|} ${ExitDo} ${|}
    ${un.GetParent} $R0 $R0
    ; Never above the key the install made.
    StrLen $R2 $R0
    ${IfThen} $R2 < $R3 ${|} ${ExitDo} ${|}
  ${Loop}
FunctionEnd

; The host program, its manifests and its registrations, as InstallHost wrote
; them. The entry's values are read before the view changes.
Function un.RemoveHost
  ReadRegStr $6 SHCTX "${UNINSTALL_KEY}" "NativeHost"
  ReadRegStr $7 SHCTX "${UNINSTALL_KEY}" "CreatedChromeHostsKey"
  ReadRegStr $8 SHCTX "${UNINSTALL_KEY}" "CreatedEdgeHostsKey"
  ReadRegStr $9 SHCTX "${UNINSTALL_KEY}" "CreatedFirefoxHostsKey"
  ${If} $6 == ""
    Return
  ${EndIf}
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  StrCpy $R0 "${CHROME_HOSTS}"
  StrCpy $R1 $7
  Call un.UnregisterHost
  StrCpy $R0 "${EDGE_HOSTS}"
  StrCpy $R1 $8
  Call un.UnregisterHost
  StrCpy $R0 "${FIREFOX_HOSTS}"
  StrCpy $R1 $9
  Call un.UnregisterHost
  SetRegView default
  ${un.GetParent} $6 $7
  Delete "$6"
  Delete "$7\${CHROMIUM_MANIFEST}"
  Delete "$7\${FIREFOX_MANIFEST}"
FunctionEnd

Section "Uninstall"
  ${If} $MultiUser.InstallMode == "AllUsers"
    Call un.RemovePolicy
  ${EndIf}
  Call un.RemoveHost
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "PluginKey"
  ReadRegDWORD $1 SHCTX "${UNINSTALL_KEY}" "CreatedPluginsKey"
  ReadRegStr $3 SHCTX "${UNINSTALL_KEY}" "PluginKey64"
  ReadRegDWORD $4 SHCTX "${UNINSTALL_KEY}" "CreatedPluginsKey64"
  ReadRegStr $5 SHCTX "${UNINSTALL_KEY}" "InstallLocation64"
  ; The 64-bit registration first: for the user both share the plug-ins key,
  ; which goes only once both are gone.
  ${If} $3 != ""
    SetRegView 64
    DeleteRegKey SHCTX "$3"
    ${If} $4 == 1
      DeleteRegKey /ifempty SHCTX "${PLUGINS_KEY}"
    ${EndIf}
    SetRegView default
  ${EndIf}
  ${If} $0 != ""
    DeleteRegKey SHCTX "$0"
  ${EndIf}
  ${If} $1 == 1
    DeleteRegKey /ifempty SHCTX "${PLUGINS_KEY}"
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"

  Delete "$INSTDIR\${DLL_NAME}"
  Delete "$INSTDIR\Uninstall.exe"
  ${If} $5 != ""
    Delete "$5\${DLL_NAME}"
    RMDir "$5"
    RMDir "$5\.."
    RMDir "$5\..\.."
  ${EndIf}
  RMDir "$INSTDIR"
  ; The product and vendor folders go too when nothing else is in them.
  RMDir "$INSTDIR\.."
  RMDir "$INSTDIR\..\.."
SectionEnd
