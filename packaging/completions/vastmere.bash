# bash completion for vastmere                                  -*- shell-script -*-

_vastmere_switches="-help -version -NOGUI -SaveSettings -ForgetSettings -REMOVECONTEXTMENU -REGISTERPACKAGE
 -UNREGISTERPACKAGE -Language -USERNAME -PASSWORD
 -ENCRYPTEDPASSWORD -SHORTDATEFORMAT -SCAN -SCANDEFAULT -OPEN -LOADSCAN -COMPARE -TITLE -TEXT -SAVE -CSV -XML
 -SQLITE -NCDU -INDEXFILE -EXCEL -HTML -PDF -PRINT -EXPORTPATHSLIST -SHEETNAME -EXPORTTITLE -NOHEADERS
 -NOUNITS -LISTSEPARATOR -EXPANDABLEREPORT -ExportFiles -FILESINTREE -EXPORTEDELEMENTS -DATE
 -CLOSEAFTEREXPORT -PIECHART -CHART -BARCHART -TREEMAP -FILEAGESCHART -AGEOFFILES -HISTORYCHART
 -EXTENSIONSCHART -USERSCHART -EXTENSIONSPIECHART -USERSPIECHART -TOPFILESLIST -EXTENSIONSLIST
 -USERSLIST -EMAIL -SUBJECT -ATTACH -FILTER -EXCLUDE -IMPORTPATTERNS -USERFILTER -EXPAND
 -HIDESMALLFOLDERS -SORTBY -USECOLUMNS -RESTRICTED -READONLY -UILevel -NOOPTIONS
 -DisableRightsElevation -OPTIONS -ShowScanDialogOnStartup -EMPTYRECYCLEBIN -YES -EXPORTDRIVELIST
 -RENAMER -IMPORT"

_vastmere_columns="Name DisplayPath FullPath Size Allocated Percent Wasted Files Folders LastChange
 LastAccess CreationDate Owner Attributes FileType Extension DisplayPathWithoutName PathWithoutName
 CompressionRate Permissions DirLevel AverageFileSize Version Error Annotation Title Hardlinks MD5
 SHA256 UserFullName SizeChange SizeChangePercent SizeChangeLastWeek SizeChangeLastMonth PathLength
 LinkTarget FilesChange NameWithoutExtension NameLength OwnerSID"

# Words that start with "/" are paths to the program, so switches are offered with "-" only.
_vastmere() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev=""
  ((COMP_CWORD > 0)) && prev="${COMP_WORDS[COMP_CWORD - 1]}"
  COMPREPLY=()
  local name="${prev#-}"
  name="${name#-}"
  case "${name,,}" in
    uilevel)
      mapfile -t COMPREPLY < <(compgen -W "Restricted Simple Normal Expert Custom" -- "$cur")
      return ;;
    sortby)
      mapfile -t COMPREPLY < <(compgen -W "$_vastmere_columns" -- "$cur")
      return ;;
    usecolumns)
      local done="" last="$cur"
      if [[ "$cur" == *,* ]]; then
        done="${cur%,*},"
        last="${cur##*,}"
      fi
      mapfile -t COMPREPLY < <(compgen -P "$done" -W "$_vastmere_columns" -- "$last")
      compopt -o nospace 2>/dev/null
      return ;;
    listseparator)
      mapfile -t COMPREPLY < <(compgen -W ", ; TAB" -- "$cur")
      return ;;
    exportedelements)
      mapfile -t COMPREPLY < <(compgen -W "1 2 3 4 5 6 7" -- "$cur")
      return ;;
    expandablereport | closeafterexport | restricted | readonly | showscandialogonstartup)
      mapfile -t COMPREPLY < <(compgen -W "True False" -- "$cur")
      return ;;
    language)
      mapfile -t COMPREPLY < <(compgen -W "en bg cs da de el es fr hu it ja ko nb nl pl pt pt-BR ru sk sl tr uk vi zh-Hans zh-Hant" -- "$cur")
      return ;;
    csv) _vastmere_files '*.csv'; return ;;
    text | save) _vastmere_files '*.@(txt|csv)'; return ;;
    html) _vastmere_files '*.@(html|htm)'; return ;;
    pdf) _vastmere_files '*.pdf'; return ;;
    excel) _vastmere_files '*.@(xlsx|xlsm)'; return ;;
    xml) _vastmere_files '*.@(xml|xml.zip)'; return ;;
    open) _vastmere_files '*.@(xml|xml.zip|json)'; return ;;
    ncdu) _vastmere_files '*.json'; return ;;
    sqlite | indexfile) _vastmere_files '*.@(sqlite|xml|xml.zip)'; return ;;
    options) _vastmere_files '*.xml'; return ;;
    importpatterns) _vastmere_files '*.@(txt|csv)'; return ;;
    exportdrivelist) _vastmere_files '*.@(txt|csv|xlsx)'; return ;;
    exportpathslist | compare | attach | piechart | chart | barchart | treemap | fileageschart | ageoffiles | \
      historychart | extensionschart | userschart | extensionspiechart | userspiechart | topfileslist | \
      extensionslist | userslist)
      _vastmere_files ''; return ;;
    scan) _vastmere_dirs; return ;;
    username | password | encryptedpassword | shortdateformat | title | sheetname | exporttitle | email | \
      subject | filter | exclude | userfilter | expand | hidesmallfolders)
      return ;;
  esac
  if [[ "$cur" == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$_vastmere_switches" -- "$cur")
    return
  fi
  _vastmere_dirs
}

# Folders, and the files that match the pattern (all files when it is empty).
_vastmere_files() {
  local cur="${COMP_WORDS[COMP_CWORD]}"
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  if [[ -z "$1" ]]; then
    COMPREPLY=($(compgen -f -- "$cur"))
  else
    COMPREPLY=($(compgen -d -- "$cur"))
    local f
    shopt -s extglob
    for f in $(compgen -f -- "$cur"); do
      # shellcheck disable=SC2053
      [[ -f "$f" && "$f" == $1 ]] && COMPREPLY+=("$f")
    done
  fi
}

_vastmere_dirs() {
  local cur="${COMP_WORDS[COMP_CWORD]}"
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -d -- "$cur"))
  # A saved scan given as a target is opened.
  local f
  shopt -s extglob
  for f in $(compgen -f -X '!*.@(xml|xml.zip)' -- "$cur"); do
    [[ -f "$f" ]] && COMPREPLY+=("$f")
  done
}

complete -F _vastmere vastmere
