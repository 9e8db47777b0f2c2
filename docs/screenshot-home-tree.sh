# Sourced by the screenshot scripts: make_home_tree DIR fills DIR with a small home folder
# (documents, photos, music, a project with sources and a build, downloads).
make_home_tree() {
  local tree="$1"
  mkfile() { mkdir -p "$(dirname "$tree/$1")"; head -c "$2" /dev/zero > "$tree/$1"; }
  for i in 1 2 3 4 5 6; do mkfile "Documents/report-$i.pdf" $((i * 400000)); done
  for i in 1 2 3; do mkfile "Documents/letters/letter-$i.odt" $((i * 90000)); done
  for i in $(seq 1 14); do mkfile "Pictures/2025/IMG_$i.jpg" $((1500000 + i * 120000)); done
  for i in $(seq 1 6); do mkfile "Pictures/2024/IMG_$i.png" $((900000 + i * 50000)); done
  for i in $(seq 1 10); do mkfile "Music/album-$((i % 3))/track-$i.flac" $((3000000 + i * 210000)); done
  for i in $(seq 1 12); do mkfile "Projects/app/src/unit-$i.cpp" $((20000 + i * 3000)); done
  for i in $(seq 1 5); do mkfile "Projects/app/build/obj-$i.o" $((800000 + i * 100000)); done
  mkfile "Projects/app/build/app" 6000000
  mkfile "Downloads/installer.iso" 18000000
  mkfile "Downloads/archive.zip" 4200000
  mkfile "notes.txt" 4000
}
