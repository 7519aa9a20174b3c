// The page's sound device (talux.js's part, before the program): Web Audio at the card's
// own rate where the browser allows it. The program hands each retrace's frames on; the
// device holds at most `limit` of them and says what it has played.
//
// An AudioWorklet plays on the browser's audio thread, so a busy page does not starve it;
// browsers offer one in secure contexts only (https, or the local host). It is fed by
// messages, which need no shared memory and so no cross-origin isolation headers from the
// server. Elsewhere a ScriptProcessor plays, on the page's own thread.
var TaluxAudio = {
  context: null,
  node: null,
  kind: '',
  channels: 0,
  limit: 0,
  handed: 0,
  played: 0,
  held: 0,
  // When the device ran dry (the page's clock).
  dry: [],
  underruns: 0,
  // Blocks handed on before the worklet was ready, and the ScriptProcessor's queue.
  queue: [],
  at: 0,

  // The worklet: plays its queue and reports the frames played and the times it ran dry
  // while playing, every other render quantum (5.8 ms at 44.1 kHz); told true, it stands
  // still (silent, its queue kept) until told false.
  processor: "class P extends AudioWorkletProcessor{constructor(o){super();this.c=" +
      "o.processorOptions.channels;this.q=[];this.a=0;this.p=0;this.d=0;this.t=0;this.s=0;" +
      "this.port.onmessage=e=>{if(typeof e.data=='boolean')this.s=e.data;else this.q.push(" +
      "e.data)}}process(i,o){const out=o[0],n=out[0].length,c=this.c;let k=0;const had=" +
      "!this.s&&this.q.length>0;while(had&&k<n&&this.q.length){const b=this.q[0];for(;k<n" +
      "&&this.a<b.length;++k,this.a+=c)for(let j=0;j<c;++j)out[j][k]=b[this.a+j];if(this.a" +
      ">=b.length){this.q.shift();this.a=0}}for(let j=0;j<c;++j)out[j].fill(0,k);this.p+=k;" +
      "const dry=had&&k<n;if(dry)++this.d;if(dry||++this.t%2==0)this.port.postMessage([" +
      "this.p,this.d]);return true}}" +
      "registerProcessor('talux',P)",

  available: function () {
    return typeof AudioContext !== 'undefined';
  },

  // Opens a device of channels at rate (the browser's own rate where it takes no other);
  // returns the device's rate, or 0 when there is none.
  open: function (channels, rate, limit) {
    var self = TaluxAudio;
    self.close();
    var context;
    try {
      context = new AudioContext({sampleRate: rate, latencyHint: 'interactive'});
    } catch (e) {
      try {
        context = new AudioContext({latencyHint: 'interactive'});
      } catch (e2) {
        return 0;
      }
    }
    self.context = context;
    self.channels = channels;
    self.limit = limit;
    self.handed = self.played = self.underruns = self.held = 0;
    self.queue = [];
    self.dry = [];
    self.at = 0;
    if (context.audioWorklet && typeof AudioWorkletNode !== 'undefined') {
      self.kind = 'AudioWorklet';
      var url = URL.createObjectURL(new Blob([self.processor], {type: 'text/javascript'}));
      context.audioWorklet.addModule(url).then(function () {
        URL.revokeObjectURL(url);
        if (self.context !== context) return;
        var node = new AudioWorkletNode(context, 'talux', {
          numberOfInputs: 0,
          outputChannelCount: [channels],
          processorOptions: {channels: channels}
        });
        node.port.onmessage = function (e) {
          self.played = e.data[0];
          if (e.data[1] > self.underruns) self.dry.push(performance.now());
          self.underruns = e.data[1];
        };
        node.port.postMessage(self.paused);
        self.queue.forEach(function (block) { node.port.postMessage(block, [block.buffer]); });
        self.queue = [];
        node.connect(context.destination);
        self.node = node;
      }, function () {
        if (self.context === context) self.script(context);
      });
    } else {
      self.script(context);
    }
    // Made after the page's first click or key, it may start playing at once; where the
    // browser holds it back all the same, the next one lets it go.
    if (context.state === 'suspended' && !self.paused) context.resume();
    return context.sampleRate;
  },

  script: function (context) {
    var self = TaluxAudio, channels = self.channels;
    self.kind = 'ScriptProcessor';
    var node = context.createScriptProcessor(1024, 0, channels);
    node.onaudioprocess = function (e) {
      var out = [], n = e.outputBuffer.length, k = 0;
      var had = !self.paused && self.queue.length > 0;
      for (var c = 0; c < channels; ++c) out.push(e.outputBuffer.getChannelData(c));
      while (had && k < n && self.queue.length) {
        var b = self.queue[0];
        for (; k < n && self.at < b.length; ++k, self.at += channels)
          for (var j = 0; j < channels; ++j) out[j][k] = b[self.at + j];
        if (self.at >= b.length) {
          self.queue.shift();
          self.at = 0;
        }
      }
      for (var m = 0; m < channels; ++m) out[m].fill(0, k);
      self.played += k;
      if (had && k < n) {
        ++self.underruns;
        self.dry.push(performance.now());
      }
    };
    node.connect(context.destination);
    self.node = node;
  },

  // Interleaved 16-bit samples from the program's memory, count of them.
  push: function (address, count) {
    var self = TaluxAudio;
    if (!self.context) return;
    var block = new Float32Array(count);
    var samples = HEAP16.subarray(address >> 1, (address >> 1) + count);
    for (var i = 0; i < count; ++i) block[i] = samples[i] / 32768;
    self.handed += count / self.channels;
    // What a frame handed now waits behind, smoothed: its delay in the device.
    self.held += (self.queued() - self.held) / 16;
    if (self.node && self.node.port) self.node.port.postMessage(block, [block.buffer]);
    else self.queue.push(block);
  },

  // Frames handed on and not yet played, as the device last said.
  queued: function () {
    var self = TaluxAudio;
    return self.context ? Math.max(0, self.handed - self.played) : 0;
  },

  room: function () {
    return Math.max(0, TaluxAudio.limit - TaluxAudio.queued());
  },

  paused: false,
  // The machine stands still: so does the sound at once, what the device holds kept for
  // later. The browser's device plays silence meanwhile: one suspended and resumed would
  // take the frames it holds of its own again at once when it starts, and run dry.
  pause: function (on) {
    var self = TaluxAudio;
    self.paused = on;
    if (self.node && self.node.port) self.node.port.postMessage(on);
  },

  // How long after it is handed on a sound is heard, in seconds: the browser's own delays
  // and the frames it waits behind.
  delay: function () {
    var c = TaluxAudio.context;
    if (!c) return null;
    return {base: c.baseLatency || 0, output: c.outputLatency || 0,
            held: TaluxAudio.held / c.sampleRate, rate: c.sampleRate,
            kind: TaluxAudio.kind};
  },

  close: function () {
    var self = TaluxAudio;
    if (self.node) self.node.disconnect();
    if (self.context) self.context.close();
    self.node = self.context = null;
    self.queue = [];
  }
};
