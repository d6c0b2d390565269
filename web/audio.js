// The PC speaker through Web Audio: a square wave at the frequency asked
// until silenced, the bell as a short tone. Browsers let a page sound only
// after the reader has acted on it, so nothing sounds before the first key,
// click or tap; a mute switch silences it all.
const BELL_HZ = 800;
const BELL_MS = 120;
const VOLUME = 0.06;  // a square wave is loud

export class Speaker {
  constructor() {
    this.context = null;
    this.oscillator = null;
    this.muted = false;
    this.hz = 0;  // the tone asked for, sounding or not
  }

  // The first act of the reader: audio may start now.
  unlock() {
    if (this.context || typeof AudioContext === "undefined") return;
    this.context = new AudioContext();
    this.gain = this.context.createGain();
    this.gain.gain.value = VOLUME;
    this.gain.connect(this.context.destination);
    if (this.hz) this.tone(this.hz);
  }

  setMuted(muted) {
    this.muted = muted;
    if (muted) this.stop();
    else if (this.hz) this.tone(this.hz);
  }

  tone(hz) {
    this.hz = hz;
    if (!hz) return this.stop();
    if (!this.context || this.muted) return;
    if (!this.oscillator) {
      this.oscillator = this.context.createOscillator();
      this.oscillator.type = "square";
      this.oscillator.connect(this.gain);
      this.oscillator.start();
    }
    this.oscillator.frequency.setValueAtTime(hz, this.context.currentTime);
  }

  stop() {
    if (this.oscillator) {
      this.oscillator.stop();
      this.oscillator.disconnect();
      this.oscillator = null;
    }
  }

  bell() {
    if (!this.context || this.muted || this.hz) return;
    const o = this.context.createOscillator();
    o.type = "square";
    o.frequency.value = BELL_HZ;
    o.connect(this.gain);
    const t = this.context.currentTime;
    o.start(t);
    o.stop(t + BELL_MS / 1000);
  }
}
