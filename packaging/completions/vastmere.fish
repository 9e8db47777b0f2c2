# fish completion for vastmere

set -l __vastmere_columns Name DisplayPath FullPath Size Allocated Percent Wasted Files Folders LastChange \
    LastAccess CreationDate Owner Attributes FileType Extension DisplayPathWithoutName PathWithoutName \
    CompressionRate Permissions DirLevel AverageFileSize Version Error Annotation Title Hardlinks MD5 SHA256 \
    UserFullName SizeChange SizeChangePercent SizeChangeLastWeek SizeChangeLastMonth PathLength LinkTarget \
    FilesChange NameWithoutExtension NameLength OwnerSID

complete -c vastmere -o help -d 'Show the switches and the exit codes'
complete -c vastmere -o version -d 'Show the version'
complete -c vastmere -o NOGUI -d 'Run without user interface'
complete -c vastmere -o SaveSettings -d 'Save the settings at exit'
complete -c vastmere -o ForgetSettings -d 'Do not save the settings at exit'
complete -c vastmere -o REMOVECONTEXTMENU -d 'Remove the entries from the menus of the file managers'
complete -c vastmere -o REGISTERPACKAGE -d 'Say that no context-menu package is needed here'
complete -c vastmere -o UNREGISTERPACKAGE -d 'Say that no context-menu package is needed here'
complete -c vastmere -o Language -x -a 'en bg cs da de el es fr hu it ja ko nb nl pl pt pt-BR ru sk sl tr uk vi zh-Hans zh-Hant' -d 'Language of the user interface'
complete -c vastmere -o USERNAME -x -a '(__fish_complete_users)' -d 'Account for file access'
complete -c vastmere -o PASSWORD -x -d 'Password (- reads standard input, @file a file)'
complete -c vastmere -o ENCRYPTEDPASSWORD -x -d 'Enciphered password'
complete -c vastmere -o SHORTDATEFORMAT -x -d 'Date format, e.g. yyyy-mm-dd'
complete -c vastmere -o SCAN -r -d 'Scan these paths or those listed in a file'
complete -c vastmere -o SCANDEFAULT -d 'Scan the most recently scanned path'
complete -c vastmere -o OPEN -r -d 'Open a saved scan (.xml, .xml.zip, .json of ncdu and gdu)'
complete -c vastmere -o LOADSCAN -d 'Ask for a saved scan to open'
complete -c vastmere -o RENAMER -d 'Open the bulk renamer on the paths'
complete -c vastmere -o IMPORT -r -d 'With -RENAMER, the list file of the paths'
complete -c vastmere -o COMPARE -r -d 'Compare with a saved scan or a folder'
complete -c vastmere -o TITLE -x -d 'Title of the scanned root'
for s in TEXT SAVE CSV XML SQLITE NCDU INDEXFILE EXCEL HTML PDF EXPORTPATHSLIST EXPORTDRIVELIST IMPORTPATTERNS OPTIONS
    complete -c vastmere -o $s -r -d 'File to write or read'
end
complete -c vastmere -o PRINT -d 'Print the report'
complete -c vastmere -o SHEETNAME -x -d 'Worksheet of the Excel and PDF exports'
complete -c vastmere -o EXPORTTITLE -x -d 'Title line of the reports'
complete -c vastmere -o NOHEADERS -d 'Leave out the column headers'
complete -c vastmere -o NOUNITS -d 'Sizes without units'
complete -c vastmere -o LISTSEPARATOR -x -a ', ; TAB' -d 'Separator of CSV files'
complete -c vastmere -o EXPANDABLEREPORT -x -a 'True False' -d 'Folders that open and close in HTML'
complete -c vastmere -o ExportFiles -d 'Export files besides folders'
complete -c vastmere -o FILESINTREE -d 'Files within the tree of their folders'
complete -c vastmere -o EXPORTEDELEMENTS -x -a '1 2 3 4 5 6 7' -d 'What to export: 1 folders, 2 files, 4 file groups'
complete -c vastmere -o DATE -d 'Date and time in the export file names'
complete -c vastmere -o CLOSEAFTEREXPORT -x -a 'True False' -d 'End after the exports'
for s in PIECHART CHART BARCHART TREEMAP FILEAGESCHART AGEOFFILES HISTORYCHART EXTENSIONSCHART USERSCHART \
        EXTENSIONSPIECHART USERSPIECHART TOPFILESLIST EXTENSIONSLIST USERSLIST
    complete -c vastmere -o $s -d 'Write the view to a file, or draw it into the reports'
end
complete -c vastmere -o EMAIL -x -d 'Mail the reports to these addresses'
complete -c vastmere -o SUBJECT -x -d 'Subject of the mail'
complete -c vastmere -o ATTACH -d 'Attach the reports or a file'
complete -c vastmere -o FILTER -x -d 'Include patterns separated by ;'
complete -c vastmere -o EXCLUDE -x -d 'Exclude patterns separated by ;'
complete -c vastmere -o USERFILTER -x -a '(__fish_complete_users)' -d 'Only the files of this owner'
complete -c vastmere -o EXPAND -x -d 'Levels or size to expand (3, 1GB)'
complete -c vastmere -o HIDESMALLFOLDERS -x -d 'Leave out folders smaller than the size'
complete -c vastmere -o SORTBY -x -a "$__vastmere_columns" -d 'Sort by the column'
complete -c vastmere -o USECOLUMNS -x -a "$__vastmere_columns" -d 'Exactly these columns, separated by ,'
complete -c vastmere -o RESTRICTED -a 'True False' -d 'Restricted run'
complete -c vastmere -o READONLY -a 'True False' -d 'Change no file'
complete -c vastmere -o UILevel -x -a 'Restricted Simple Normal Expert Custom' -d 'User-interface level'
complete -c vastmere -o NOOPTIONS -d 'Read no option file'
complete -c vastmere -o DisableRightsElevation -d 'Never restart with administrator rights'
complete -c vastmere -o ShowScanDialogOnStartup -x -a 'True False' -d 'Open the scan-target dialog at start'
complete -c vastmere -o EMPTYRECYCLEBIN -d 'Empty your own trash folders'
complete -c vastmere -o YES -d 'Answer yes'
