; The per-user Windows installer: the program and its web-view loader in the user's own programs
; folder (no administrator rights), a Start-menu entry and an uninstaller that leaves the user's
; stores (settings, session, web-view data under the application-data folders) alone.
;
; Built with makensis from the release build:
;   makensis -DVQ_VERSION=0.5.1 -DVQ_PROGRAM=…/velquist.exe -DVQ_LOADER=…/WebView2Loader.dll \
;            -DVQ_OUTFILE=…/velquist-0.5.1-setup.exe shell/installer/velquist.nsi
;
; Command line: /S installs silently. /HANDOVER=<process id> is the updater's hand-over: the
; installer waits for that process (the running program, which ends once the installer has
; started) to end, replaces the files, and starts the program again. It shows only its progress
; and closes by itself, so that a failure (a file that cannot be replaced) is seen and told in
; Japanese rather than leaving the doctor without the program and without a word.
; A 64-bit installer, as the program is (and so it runs where a 32-bit one cannot, as under a
; 64-bit-only wine).
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!ifndef VQ_VERSION | VQ_PROGRAM | VQ_LOADER | VQ_OUTFILE
  !error "VQ_VERSION, VQ_PROGRAM, VQ_LOADER and VQ_OUTFILE must be defined"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\jp.ordwell.velquist"
; How long the hand-over waits for the old program to end before it gives up.
!define HANDOVER_WAIT_MS 120000

Name "Velquist"
OutFile "${VQ_OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Velquist"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VQ_VERSION}.0"
VIFileVersion "${VQ_VERSION}.0"
VIAddVersionKey /LANG=1041 "ProductName" "Velquist"
VIAddVersionKey /LANG=1041 "ProductVersion" "${VQ_VERSION}"
VIAddVersionKey /LANG=1041 "FileVersion" "${VQ_VERSION}"
VIAddVersionKey /LANG=1041 "FileDescription" "Velquist セットアップ"
VIAddVersionKey /LANG=1041 "LegalCopyright" "Velquist Team"

!define MUI_FINISHPAGE_RUN "$INSTDIR\velquist.exe"
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE skip_on_handover
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

Var handover

Function .onInit
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/HANDOVER=" $handover
  ${If} ${Errors}
    StrCpy $handover ""
  ${EndIf}
FunctionEnd

; The hand-over starts the program itself and has nothing to ask.
Function skip_on_handover
  ${If} $handover != ""
    Abort
  ${EndIf}
FunctionEnd

Section "Velquist"
  ${If} $handover != ""
    ; The program's files cannot be replaced while it runs: wait for it to end. A process that
    ; is gone already cannot be opened, and there is nothing to wait for.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $handover) p .r0'
    ${If} $0 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r0, i ${HANDOVER_WAIT_MS}) i .r1'
      System::Call 'kernel32::CloseHandle(p r0)'
      ${If} $1 <> 0
        MessageBox MB_ICONSTOP "Velquist が終了しないため、アップデートをインストールできませんでした。Velquist を終了してから、もう一度お試しください。" /SD IDOK
        Abort
      ${EndIf}
    ${EndIf}
  ${EndIf}

  SetOutPath "$INSTDIR"
  SetOverwrite on
  ClearErrors
  File "/oname=velquist.exe" "${VQ_PROGRAM}"
  File "/oname=WebView2Loader.dll" "${VQ_LOADER}"
  ; A file that could not be written (the doctor chose to skip it): the program is not started
  ; half replaced, and the failure is told.
  ${If} ${Errors}
    MessageBox MB_ICONSTOP "Velquist のファイルを置き換えられませんでした。Velquist を終了してから、もう一度インストールしてください。" /SD IDOK
    Abort
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Velquist.lnk" "$INSTDIR\velquist.exe"

  ; The entry of the system's list of installed programs, for this user.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Velquist"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VQ_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velquist.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ${If} $handover != ""
    SetAutoClose true
    Exec '"$INSTDIR\velquist.exe"'
  ${EndIf}
SectionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; Only what the installer wrote: the user's stores under the application-data folders stay.
Section "Uninstall"
  Delete "$INSTDIR\velquist.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Velquist.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
