; The Windows installer: per user, without administrator rights, into
; %LOCALAPPDATA%\Programs\Tunelark. Every page is one of the standard pages, made of the system's
; own controls, and works from the keyboard alone, so a screen reader reads it.
; makensis -DVERSION=... -DSTAGE=<the portable copy> -DICON=<.ico> -DEXTENSIONS=<include> -DOUTFILE=...
; "setup.exe /S" installs silently (file associations off unless /ASSOCIATE is given too);
; /START starts the player afterwards (the player's own update runs "/S /START").
; A 64-bit installer for a 64-bit program (it also runs where no 32-bit layer is installed).
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Tunelark"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tunelark"
!define PROGID "Tunelark.AudioFile"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tunelark"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tunelark.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Tunelark now"
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "French"

Section "Tunelark (required)" SecProgram
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  ; An update runs while the player it replaces is still ending: wait (up to 30 seconds) until
  ; its program may be written.
  StrCpy $1 0
  ${DoWhile} ${FileExists} "$INSTDIR\tunelark.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\tunelark.exe" a
    ${IfNot} ${Errors}
      FileClose $0
      ${ExitDo}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 >= 120
      ${ExitDo}
    ${EndIf}
    Sleep 250
  ${Loop}
  File /r "${STAGE}/*.*"
  ; The marker of an installed copy: its settings live in the user's application data.
  FileOpen $0 "$INSTDIR\installed.txt" w
  FileWrite $0 "This copy of Tunelark is installed: its settings live in the user's application data.$\r$\n"
  FileClose $0
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tunelark.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Start menu shortcut" SecShortcut
  SetShellVarContext current
  CreateShortcut "$SMPROGRAMS\Tunelark.lnk" "$INSTDIR\tunelark.exe"
SectionEnd

; The player registers its file types itself when it starts with this setting on, and keeps
; it in step with the check box of its options.
Section /o "Open audio files with Tunelark" SecAssociate
  SetShellVarContext current
  CreateDirectory "$APPDATA\Tunelark"
  WriteINIStr "$APPDATA\Tunelark\Tunelark.ini" "Playback" "RegisterFileTypes" "1"
SectionEnd

Function .onInit
  ; A silent install associates the file types only when asked to (/ASSOCIATE).
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ASSOCIATE" $1
  ${IfNot} ${Errors}
    SectionGetFlags ${SecAssociate} $2
    IntOp $2 $2 | ${SF_SELECTED}
    SectionSetFlags ${SecAssociate} $2
  ${EndIf}
FunctionEnd

Function .onInstSuccess
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/START" $1
  ${IfNot} ${Errors}
    Exec '"$INSTDIR\tunelark.exe"'
  ${EndIf}
FunctionEnd

; Takes an extension back from Tunelark when it is still ours (another program may have taken
; it since): the program that had it before gets it back, as the player itself does.
!macro UnAssociate EXT
  ReadRegStr $0 HKCU "Software\Classes\${EXT}" ""
  ${If} $0 == "${PROGID}"
    ReadRegStr $1 HKCU "Software\Classes\${EXT}" "Tunelark.PreviousDefault"
    ${If} $1 != ""
      WriteRegStr HKCU "Software\Classes\${EXT}" "" $1
      DeleteRegValue HKCU "Software\Classes\${EXT}" "Tunelark.PreviousDefault"
    ${Else}
      ; Another program's sub-keys (its OpenWithProgids) stay: only our value goes then.
      DeleteRegValue HKCU "Software\Classes\${EXT}" ""
      DeleteRegKey /ifempty HKCU "Software\Classes\${EXT}"
    ${EndIf}
  ${EndIf}
!macroend

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Tunelark.lnk"
  !include "${EXTENSIONS}"
  DeleteRegKey HKCU "Software\Classes\${PROGID}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  RMDir /r "$INSTDIR"
  ; The settings, the database and the log stay unless the user says otherwise.
  MessageBox MB_YESNO|MB_DEFBUTTON2 "Also remove your Tunelark settings, library and podcasts?" /SD IDNO IDNO keep
    RMDir /r "$APPDATA\Tunelark"
    RMDir /r "$LOCALAPPDATA\Tunelark"
  keep:
SectionEnd
