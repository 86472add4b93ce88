#!/usr/bin/env bash
# Makes the game's seven cue recordings (cue_*.wav beside this script) from
# speech and sox synthesis. The WAVs are committed; run this only to change
# them (or through the kirruvat-sounds-regenerate target).
#
# The English words are spoken by festival's statistical-parametric voice
# (festvox-us-slt-hts), far more natural than formant speech; festival has
# no Japanese, so the start call is spoken by espeak-ng.
#
# Needs the Debian packages festival, festvox-us-slt-hts, espeak-ng and sox.
# All are deterministic here: neither voice has randomness, sox runs with -R
# and the last conversion has no dither (-D, which also keeps the silent
# ends of the 8-bit cues silent), so the same tool versions give the same
# bytes.
#
# Each cue is fitted to its length: the voice is sped up or slowed down with
# sox's speech-aware tempo so the words end a little before the cue does,
# the remaining time holds the reverb tail, and the file is cut to an exact
# sample count. The lengths decide which cues overlap in play, so they
# matter more than the exact wording of the voice.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out_dir=${1:-$here}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox_() { sox -R -V1 "$@"; }

# The voice's own length, after leading and trailing silence is removed.
seconds() { soxi -D "$1"; }

# speak <out.wav> <espeak voice> <words per minute> <pitch 0-99> <text>
# Writes the raw voice (22050 Hz, 16-bit) with the silence trimmed off.
speak() {
  local out=$1 voice=$2 speed=$3 pitch=$4 text=$5
  espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$work/raw.wav" "$text"
  sox_ "$work/raw.wav" "$out" \
    silence 1 0.005 -45d reverse silence 1 0.005 -45d reverse
}

# say <out.wav> <text>
# The same with festival's voice (32000 Hz), brought to 22050 Hz.
say() {
  local out=$1 text=$2
  printf '%s\n' "$text" >"$work/say.txt"
  text2wave -eval "(voice_cmu_us_slt_arctic_hts)" "$work/say.txt" -o "$work/raw.wav"
  sox_ "$work/raw.wav" -r 22050 "$out" \
    silence 1 0.005 -45d reverse silence 1 0.005 -45d reverse
}

# fit <in.wav> <out.wav> <length s> <voice ends at s> <peak dBFS>
#     <rate> <bits> <encoding> -- <effects after the tempo change...>
# Stretches the voice so it ends at the given time, runs the effects (the
# reverb and the like, which want the silence after the voice for their
# tail), then pads, cuts to the exact length, fades the first 4 ms in (the
# silence trim cuts into the waveform) and the last 30 ms out, so neither
# end can click, normalises and writes the file's own format.
fit() {
  local in=$1 out=$2 length=$3 voice_end=$4 peak=$5 rate=$6 bits=$7 enc=$8
  shift 9
  local have factor samples
  have=$(seconds "$in")
  factor=$(awk -v h="$have" -v w="$voice_end" 'BEGIN { printf "%.4f", h / w }')
  samples=$(awk -v l="$length" -v r="$rate" 'BEGIN { printf "%d", l * r + 0.5 }')
  sox_ "$in" "$work/fitted.wav" tempo -s "$factor" pad 0 2 "$@" \
    rate -v "$rate" trim 0 "${samples}s" fade t 0.004 "${samples}s" 0.03 norm "$peak"
  sox_ -D "$work/fitted.wav" -c 1 -r "$rate" -b "$bits" -e "$enc" "$out"
}

# --- Voices ---------------------------------------------------------------

# cueStart: the call to the training in patience, in Japanese, as a bright
# game announcer. espeak-ng reads kana but not kanji, so the phrase is given
# in its kana reading; the extra pause before しゅぎょう is the announcer's
# build-up and lets the voice fill the cue at a lively speaking rate.
speak "$work/start.wav" ja+m3 145 72 "さぁ、がまんの、しゅぎょう"
fit "$work/start.wav" "$out_dir/cue_start.wav" 2.47 2.05 -3 22050 16 signed -- \
  pitch 120 highpass 110 equalizer 2800 1.2q 5 \
  compand 0.005,0.12 -70,-70,-40,-22,-20,-10,0,-4 0 -90 0.01 \
  reverb 22 40 45 50 8

# cueChain: the catch-word, short and hard.
say "$work/chain.wav" "Tolb!"
fit "$work/chain.wav" "$out_dir/cue_chain.wav" 0.30 0.25 -3 11025 8 unsigned -- \
  pitch 150 highpass 150 lowpass 4800 \
  compand 0.002,0.08 -70,-70,-40,-18,-20,-8,0,-3 0 -90 0.005

# cueLogo: the maker's name, clear and proud.
say "$work/logo.wav" "Tolbrek Soft."
fit "$work/logo.wav" "$out_dir/cue_logo.wav" 1.39 1.12 -3 22050 16 signed -- \
  highpass 90 equalizer 3000 1.2q 3 \
  compand 0.005,0.12 -70,-70,-40,-22,-20,-10,0,-4 0 -90 0.01 \
  reverb 25 40 50 50 6

# cueScroll: a quick cheer, then the catch-word.
say "$work/cheer.wav" "Yay!"
say "$work/tolb.wav" "Tolb!"
sox_ -n -r 22050 -c 1 -b 16 "$work/gap.wav" trim 0 0.02
sox_ "$work/cheer.wav" "$work/gap.wav" "$work/tolb.wav" "$work/scroll.wav"
fit "$work/scroll.wav" "$out_dir/cue_scroll.wav" 0.56 0.50 -3 22050 16 signed -- \
  highpass 130 equalizer 3000 1.2q 4 \
  compand 0.003,0.08 -70,-70,-40,-20,-20,-9,0,-3 0 -90 0.005 \
  reverb 15 40 30 50 4

# cueGameOver: the banner's words, slow, low and heavy with room.
say "$work/over.wav" "Tolb, over."
fit "$work/over.wav" "$out_dir/cue_gameover.wav" 1.62 1.20 -3 22050 16 signed -- \
  pitch -150 highpass 70 bass 4 \
  compand 0.01,0.2 -70,-70,-40,-24,-20,-11,0,-4 0 -90 0.01 \
  reverb 45 50 70 60 12

# --- Pops -----------------------------------------------------------------
# The pops come with the monk's steps, at top speed several at once: they
# are kept at -6 dBFS so a pile of them clips less than the voices would.

# fit_synth <in.wav> <out.wav> <length s> <peak dBFS> <rate> <bits> <encoding>
fit_synth() {
  local in=$1 out=$2 length=$3 peak=$4 rate=$5 bits=$6 enc=$7
  local samples
  samples=$(awk -v l="$length" -v r="$rate" 'BEGIN { printf "%d", l * r + 0.5 }')
  sox_ "$in" "$work/fitted.wav" rate -v "$rate" pad 0 1 trim 0 "${samples}s" \
    fade t 0.003 "${samples}s" 0.01 norm "$peak"
  sox_ -D "$work/fitted.wav" -c 1 -r "$rate" -b "$bits" -e "$enc" "$out"
}

# Both pops are a sine with a little octave above it, bent down in pitch
# at the attack (the "p" of the pop) and then dying away exponentially:
# sox's logarithmic fade falls 100 dB over its length, so a fade twice as
# long as the cue, cut at the cue's end, leaves the cue ending near -50 dB.

# cueStep: short and bright, the pitch drops most of an octave in 35 ms.
sox_ -n -r 22050 -b 16 "$work/step.wav" synth 0.46 sine 1300 sine 2600 \
  remix 1v0.5,2v0.12 bend -f 50 -o 16 0.002,-1000,0.035 fade l 0.002 0.46 0.458
fit_synth "$work/step.wav" "$out_dir/cue_step.wav" 0.23 -6 11025 8 unsigned

# cueEye: lower, with a slower bend, ringing out over the whole cue.
sox_ -n -r 22050 -b 16 "$work/eye.wav" synth 2.56 sine 1150 sine 2300 \
  remix 1v0.5,2v0.12 bend -f 50 -o 16 0.003,-900,0.06 fade l 0.003 2.56 2.557
fit_synth "$work/eye.wav" "$out_dir/cue_eye.wav" 1.28 -6 11025 8 unsigned
