; Installer of poldix_user for Windows (NSIS 3, Unicode).
;
; makensis -DVERSION=1.1.6.23 -DSTAGE=<program folder> -DSOURCE_DIR=<source tree>
;          [-DINI_EXAMPLE=<file>] [-DOUTFILE=<setup.exe>] packaging/windows/poldix_user.nsi
;
; STAGE is the program folder as it is to be installed: poldix_user.exe, Rar.exe beside it and
; the Qt and library DLLs (cmake --install, then windeployqt). The program replaces its own
; executable when it updates itself, so it is installed for the current user into a folder that
; user can write (%LOCALAPPDATA%\Programs\Poldix), never under Program Files, and without
; administrator rights.

Unicode true
; The program is x64 only; a 64-bit installer also runs under a 64-bit-only wine.
Target amd64-unicode
!include "MUI2.nsh"

!ifndef VERSION
  !error "VERSION is not defined (-DVERSION=...)"
!endif
!ifndef STAGE
  !error "STAGE is not defined (-DSTAGE=<program folder>)"
!endif
!ifndef SOURCE_DIR
  !error "SOURCE_DIR is not defined (-DSOURCE_DIR=<source tree>)"
!endif
!ifndef INI_EXAMPLE
  !define INI_EXAMPLE "${SOURCE_DIR}\poldix_user.ini.example"
!endif
!ifndef OUTFILE
  !define OUTFILE "poldix_user-${VERSION}-setup.exe"
!endif

!define PRODUCT "Полдикс"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\poldix_user"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Poldix"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка программы ${PRODUCT}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"

!define MUI_FINISHPAGE_TEXT "Программа установлена в папку $INSTDIR.$\r$\n$\r$\nПеред первым запуском скопируйте в этой папке файл poldix_user.ini.example в poldix_user.ini и впишите в него настройки, выданные школой."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

Section "Программа" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  File "/oname=poldix_user.ini.example" "${INI_EXAMPLE}"
  ; Settings of an earlier installation stay as they are: poldix_user.ini is never shipped.

  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\poldix_user.exe" "" "$INSTDIR\poldix_user.exe" 0 \
    SW_SHOWNORMAL "" "Баланс лицевого счета, заказ питания и меню школьной столовой"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Удалить ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\poldix_user.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Удалить ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  ; What the installer laid out, and what the self-update leaves between runs.
  Delete "$INSTDIR\poldix_user.exe"
  Delete "$INSTDIR\Rar.exe"
  Delete "$INSTDIR\*.dll"
  RMDir /r "$INSTDIR\platforms"
  RMDir /r "$INSTDIR\styles"
  RMDir /r "$INSTDIR\printsupport"
  RMDir /r "$INSTDIR\imageformats"
  RMDir /r "$INSTDIR\translations"
  Delete "$INSTDIR\poldix_user.ini.example"
  Delete "$INSTDIR\poldix_user.ver"
  Delete "$INSTDIR\poldix_user.dbf"
  Delete "$INSTDIR\poldix_user.ex_"
  Delete "$INSTDIR\poldix_user.publication"
  Delete "$INSTDIR\tmp.bat"
  Delete "$INSTDIR\uninstall.exe"
  ; poldix_user.ini holds this installation's settings (its account and passwords): it stays,
  ; and with it the folder, until the user deletes it.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
