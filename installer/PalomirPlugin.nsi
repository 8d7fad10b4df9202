; Installer of the plug-in: copies the DLL and registers it where Firefox looks for
; NPAPI plug-ins on Windows. Machine-wide (HKLM, Program Files, asks for
; administrator rights) by default; per-user with /CurrentUser (HKCU, the user's
; own programs folder, needs no rights). /S installs and uninstalls silently.
; On 64-bit Windows it installs the 64-bit DLL too, for 64-bit browsers: in the
; 64-bit Program Files and the 64-bit view of HKLM, or beside the 32-bit one for
; the user, under a key name of its own (HKCU has one view for both kinds).
;
; makensis -DDLL=path\to\npPalomirFirefoxPlugin.dll -DDLL64=path\to\x64\npPalomirFirefoxPlugin.dll
;          -DOUTFILE=Setup.exe [-DVERSION=a.b.c.d] -DMSI_UPGRADE_CODE=GUID [-DSIGN=path/to/sign.sh]

Unicode true
SetCompressor /SOLID lzma

!ifndef DLL
  !error "-DDLL= must name the plug-in library to carry"
!endif
!ifndef DLL64
  !error "-DDLL64= must name the 64-bit plug-in library to carry"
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
FunctionEnd

; The MSI package writes the same machine-wide registration: the two exclude
; each other, so that removing one never breaks the other's. A per-user install
; has a registration of its own and may stand beside it.
Function RefuseBesideMsiInstall
  ${If} $MultiUser.InstallMode == "AllUsers"
    System::Call 'msi::MsiEnumRelatedProductsW(w "{${MSI_UPGRADE_CODE}}", i 0, i 0, w .r0) i .r1'
    ${If} $1 == 0
      MessageBox MB_ICONSTOP "${PRODUCT_NAME} is already installed for all users by its MSI package. Remove it first, from the list of installed programs, or install for the current user only (/CurrentUser)." /SD IDOK
      SetErrorLevel 2
      Quit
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

; Whether the plug-ins key is absent in the registry view in use: the
; uninstaller removes it only when this installer made it.
!macro PluginsKeyAbsent result
  StrCpy ${result} "0"
  ClearErrors
  EnumRegKey $2 SHCTX "${PLUGINS_KEY}" 0
  ${If} ${Errors}
    StrCpy ${result} "1"
  ${EndIf}
!macroend

; The registration of one DLL under the plug-ins key of the view in use.
!macro RegisterPlugin key dll
  WriteRegStr SHCTX "${key}" "Path" "${dll}"
  WriteRegStr SHCTX "${key}" "Description" "${DESCRIPTION}"
  WriteRegStr SHCTX "${key}" "ProductName" "${PRODUCT_NAME}"
  WriteRegStr SHCTX "${key}" "Vendor" "${VENDOR}"
  WriteRegStr SHCTX "${key}" "Version" "${VERSION}"
  WriteRegStr SHCTX "${key}\MimeTypes\${MIME_TYPE}" "Description" "${DESCRIPTION}"
!macroend

Section "Plug-in" SecPlugin
  SectionIn RO
  Call RemovePreviousInstall

  ; Both views are looked at before either is written: for the user they are
  ; one key.
  !insertmacro PluginsKeyAbsent $1
  StrCpy $3 "0"
  StrCpy $InstDir64 ""
  ${If} ${RunningX64}
    SetRegView 64
    !insertmacro PluginsKeyAbsent $3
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
SectionEnd

Section "Uninstall"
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
