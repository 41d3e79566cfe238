; The Windows installer of sornrumo.exe and the hall server, made by `make windows`
; with Debian's nsis: makensis -DVERSION=2.0 -DEXE=path\to\sornrumo.exe
; [-DSERVER=path\to\rumo-server.exe -DLIBRARY=path\to\librumo.dll] -DOUTFILE=sornrumo-setup.exe
Unicode true
; A 64-bit installer for a 64-bit program (and one that 64-bit wine runs in the tests).
Target amd64-unicode
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!define PRODUCT "SORN RUMO Draughts"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\SORN RUMO Draughts"
; The hall server: a service started at boot, its database, logs and PDN files under ProgramData.
!define SERVICE "rumo-server"
!define DATA "$APPDATA\SORN RUMO Draughts"  ; ProgramData: the shell context is "all"
!define WEB_PORT 8080

; Stops and removes the service of an earlier installation, and waits until the service manager has
; let it go: `sc stop` only asks, and a service marked for deletion stays, with its program in use,
; until that program has ended; until then `sc create` of the same name fails. Gives up after 30 s.
!macro REMOVE_SERVICE
  nsExec::Exec 'sc stop ${SERVICE}'
  Pop $0
  nsExec::Exec 'sc delete ${SERVICE}'
  Pop $0
  StrCpy $1 0
  ${Do}
    nsExec::Exec 'sc query ${SERVICE}'
    Pop $0
    ${If} $0 != 0  ; no such service
    ${OrIf} $1 >= 150
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    Sleep 200
  ${Loop}
!macroend

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\SORN RUMO Draughts"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

; Version in the installer's own file properties.
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows."
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "Hall program" SecProgram
  SectionIn RO
  ; The Start-menu entry for every user of the computer.
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "/oname=sornrumo.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\sornrumo.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\sornrumo.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

!ifdef SERVER
Section "Hall server (web view, arbiters' console)" SecServer
  SetShellVarContext all
  ; An earlier installation's service is replaced; its database stays. Its program is
  ; overwritten only once it has ended.
  !insertmacro REMOVE_SERVICE
  SetOutPath "$INSTDIR"
  File "/oname=rumo-server.exe" "${SERVER}"
  File "/oname=librumo.dll" "${LIBRARY}"
  File "/oname=add-arbiter.cmd" "add-arbiter.cmd"
  CreateDirectory "${DATA}\pdn"
  ; The service's settings: a new installation's are kept.
  SetOutPath "${DATA}"
  SetOverwrite off
  File "/oname=rumo-server.ini" "rumo-server.ini"
  SetOverwrite on
  SetOutPath "$INSTDIR"
  nsExec::ExecToLog 'sc create ${SERVICE} start= auto DisplayName= "SORN RUMO hall server" binPath= "\"$INSTDIR\rumo-server.exe\" --service --library \"$INSTDIR\librumo.dll\" --db \"${DATA}\rumo-server.db\" --log \"${DATA}\rumo-server.log\" --pdn-dir \"${DATA}\pdn\" --http ${WEB_PORT} --config \"${DATA}\rumo-server.ini\""'
  Pop $0
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "The hall server could not be registered as a service (sc create: $0)." /SD IDOK
    Abort
  ${EndIf}
  nsExec::ExecToLog 'sc start ${SERVICE}'
  WriteINIStr "$SMPROGRAMS\${PRODUCT}\Hall web view.url" "InternetShortcut" "URL" "http://127.0.0.1:${WEB_PORT}/"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Add an arbiter.lnk" "$INSTDIR\add-arbiter.cmd"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Hall server settings.lnk" "$WINDIR\notepad.exe" '"${DATA}\rumo-server.ini"'
  ; Discovery (UDP), the hall programs' lines and the web view: one rule for the program.
  MessageBox MB_YESNO|MB_ICONQUESTION "Let other computers of the hall reach the hall server through the Windows firewall?" /SD IDNO IDNO firewall_done
  nsExec::ExecToLog 'netsh advfirewall firewall add rule name="SORN RUMO hall server" dir=in action=allow program="$INSTDIR\rumo-server.exe" enable=yes'
  firewall_done:
SectionEnd
!endif

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

; The log files that the program wrote stay: they are the hall's records; so does
; the server's database, unless the user asks to remove it.
Section "Uninstall"
  !insertmacro REMOVE_SERVICE
  nsExec::Exec 'netsh advfirewall firewall delete rule name="SORN RUMO hall server"'
  Delete "$INSTDIR\rumo-server.exe"
  Delete "$INSTDIR\librumo.dll"
  Delete "$INSTDIR\add-arbiter.cmd"
  Delete "$SMPROGRAMS\${PRODUCT}\Hall web view.url"
  Delete "$SMPROGRAMS\${PRODUCT}\Add an arbiter.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Hall server settings.lnk"
  IfFileExists "${DATA}\*.*" 0 data_done
  MessageBox MB_YESNO|MB_ICONQUESTION "Remove the hall server's database, logs and PDN files too?" /SD IDNO IDNO data_done
  RMDir /r "${DATA}"
  data_done:
  Delete "$INSTDIR\sornrumo.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
