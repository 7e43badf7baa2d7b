#!/usr/bin/env bash
# The DSP switches, the EQ rows of the effect cycle and the presets menu in the real player:
# Ctrl+5 walks the reverb kinds, Ctrl+7 brings the EQ rows into the cycle, and a preset saved
# from the P menu brings pitch and tempo back after they were changed.
# Usage: effects_test.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_setup "${1:?usage: effects_test.sh BUILD_DIR}"
export SDL_AUDIODRIVER=none      # no sound card at all: "No sound" is the only device

media="$E2E_TMP/media"
mkdir -p "$media"
sox -n -r 44100 -c 2 -b 16 "$media/tone.wav" synth 120 sine 440 vol 0.1

e2e_start_player "$media/tone.wav"
player=$E2E_PID
wid=$(e2e_wait_title "Tunelark - tone.wav")
sleep 0.5
e2e_speech_mark

# The reverb kinds, then off again.
e2e_key_says "$wid" ctrl+5 "Reverb: Freeverb"
e2e_key_says "$wid" ctrl+5 "Reverb: DX8 Reverb"
e2e_key_says "$wid" ctrl+5 "Reverb: I3DL2 Reverb"
e2e_key_says "$wid" ctrl+5 "Reverb: Off"

# The EQ joins the cycle after the volume; its preamp goes from 0 dB down and back.
e2e_key_says "$wid" ctrl+7 "EQ enabled"
e2e_key_says "$wid" bracketright "EQ Preamp 0dB"
e2e_key_says "$wid" Down "EQ Preamp -1dB"
e2e_key_says "$wid" Up "EQ Preamp 0dB"
e2e_key_says "$wid" Up "EQ Preamp 0dB"          # 0 dB is its maximum
e2e_key_says "$wid" bracketright "EQ Bass +0dB"
e2e_key_says "$wid" ctrl+7 "EQ disabled"

# Pitch and tempo into the cycle, changed, and saved as a preset from the P menu.
e2e_key_says "$wid" ctrl+2 "Pitch enabled"
e2e_key_says "$wid" ctrl+3 "Tempo enabled"
e2e_key_says "$wid" bracketright "Volume 100%"     # the EQ row left the cycle: back to its start
e2e_key_says "$wid" bracketright "Pitch +0 semitones"
e2e_key_says "$wid" Up "Pitch +1 semitones"
e2e_key_says "$wid" bracketright "Tempo 0%"
e2e_key_says "$wid" Up "Tempo 5%"
e2e_key "$wid" p
sleep 0.8
xdotool key --clearmodifiers s                 # "&Save current as new preset..."
dialog=$(e2e_wait_title "Save Effect Preset" 10)
sleep 0.5
xdotool type --delay 30 "Slow"
xdotool key --clearmodifiers Return
e2e_expect_speech "Saved preset Slow"
e2e_assert_eq "$(e2e_ini_get Presets Name0)" "Slow" "the preset list"
e2e_assert_eq "$(e2e_ini_get Preset_Slow Pitch)" "1.0000" "the saved pitch"

# Changed again, then the preset brings the saved values back.
e2e_key_says "$wid" Up "Tempo 10%"
e2e_key_says "$wid" bracketleft "Pitch +1 semitones"
e2e_key_says "$wid" Up "Pitch +2 semitones"
e2e_key "$wid" p
sleep 0.8
xdotool key --clearmodifiers Down Return        # the first preset
e2e_expect_speech "Loaded preset Slow"
e2e_key_says "$wid" bracketleft "Volume 100%"
e2e_key_says "$wid" bracketright "Pitch +1 semitones"
e2e_key_says "$wid" bracketright "Tempo 5%"

e2e_key "$wid" alt+F4
e2e_expect_exit "$player" 0 "closing with Alt+F4"
e2e_log "effects_test passed"
