#!/usr/bin/env bash
# Saves pictures of the scan-target dialog's remote and cloud pages that the program offers under
# Xvfb into docs/screenshots (scan-target-ssh.png, scan-target-webdav.png, scan-target-mail.png,
# scan-target-s3.png, scan-target-azure.png, scan-target-sharepoint.png,
# scan-target-sharepoint-certificate.png and scan-target-google.png). Needs the built window tests:
#   scripts/build --asan kiv_main_window_tests && docs/screenshot-scan-target-remote.sh
set -euo pipefail
exec "$(dirname "$0")/screenshot-window-test.sh" "${1:-}" 'ScanTargetRemotePictures.*' scan-target-ssh.png scan-target-webdav.png scan-target-mail.png scan-target-s3.png scan-target-azure.png scan-target-sharepoint.png scan-target-sharepoint-certificate.png scan-target-google.png
