// What the pedalboard page does with a pedal's elements when a mouse works
// them, enough to try the pedal with real mouse events:
//
// - Pressing any element with mod-role="drag-handle", or anything inside one,
//   moves the pedal (its place, #stage) with the mouse.
// - A click (a press and release without travel) on an element with class
//   mod-drag-handle, or inside one, zooms to the pedal: board.zooms counts them.
// - A film knob follows vertical travel, TRAVEL pixels up for its whole range,
//   and shows one frame of its film strip: the value goes in steps of one
//   frame, (maximum - minimum) / (frames - 1).
// - A select (mod-widget="custom-select", for an enumeration) shows the
//   label of its port's value in its mod-role="input-control-value" element
//   and marks that value's option (mod-role="enumeration-option", its value
//   in mod-port-value) with class selected. A click on the select shows its
//   list (.mod-enumerated-list) or hides it again; a click on an option sets
//   the port to the option's value and hides the list.
// - Pressing an output socket pulls a cable; releasing it over an input
//   socket connects the two: board.connections lists them.
//
// board.start(controls, sizes) sets each control to its default; sizes gives
// each loaded picture's [width, height] by its URL.
(function () {
  const TRAVEL = 200;
  const board = window.board = {values: {}, zooms: 0, connections: []};
  const stage = document.getElementById('stage');
  const films = new Map();  // element -> {port, frames}

  function backgroundUrl(element) {
    const found = getComputedStyle(element).backgroundImage.match(/url\("?([^")]*)"?\)/);
    return found && found[1];
  }

  function show(element, value) {
    const film = films.get(element);
    const range = film.port.ranges;
    const share = (value - range.minimum) / (range.maximum - range.minimum);
    const frame = Math.round(share * (film.frames - 1));
    element.style.backgroundPosition = (-frame * element.clientWidth) + 'px 0px';
  }

  function turn(element, value) {
    const film = films.get(element);
    const range = film.port.ranges;
    const span = range.maximum - range.minimum;
    const share = Math.min(1, Math.max(0, (value - range.minimum) / span));
    const frame = Math.round(share * (film.frames - 1));
    board.values[film.port.symbol] = range.minimum + frame * span / (film.frames - 1);
    show(element, board.values[film.port.symbol]);
  }

  function choose(select, value) {
    board.values[select.getAttribute('mod-port-symbol')] = value;
    const shown = select.querySelector('[mod-role="input-control-value"]');
    for (const option of select.querySelectorAll('[mod-role="enumeration-option"]')) {
      const chosen = parseFloat(option.getAttribute('mod-port-value')) === value;
      option.classList.toggle('selected', chosen);
      if (chosen && shown) shown.textContent = option.textContent.trim();
    }
  }

  function showList(select, shown) {
    const list = select.querySelector('.mod-enumerated-list');
    if (list) list.style.display = shown ? 'block' : 'none';
  }

  board.start = function (controls, sizes) {
    const pedal = stage.firstElementChild;
    for (const port of controls) {
      const element = pedal.querySelector(
        '[mod-role="input-control-port"][mod-port-symbol="' + port.symbol + '"]');
      if (!element) continue;
      const range = port.ranges;
      board.values[port.symbol] = range.default;
      const widget = element.getAttribute('mod-widget');
      if (widget === 'custom-select') {
        choose(element, range.default);
      } else if (widget === 'switch') {
        element.classList.toggle('on', range.default > (range.minimum + range.maximum) / 2);
      } else if (widget === 'film') {
        const size = sizes[backgroundUrl(element)];
        if (!size) continue;
        films.set(element, {port: port, frames: Math.round(size[0] / element.clientWidth)});
        show(element, range.default);
      }
    }
  };

  // Each press starts every drag its element takes part in, as the page's
  // handlers would each take the event.
  let press = null;
  document.addEventListener('mousedown', event => {
    if (event.button !== 0) return;
    const target = event.target;
    const drags = [];
    const knob = target.closest('[mod-widget="film"]');
    if (knob && films.has(knob)) {
      const start = board.values[films.get(knob).port.symbol];
      const range = films.get(knob).port.ranges;
      drags.push(e => turn(knob, start + (event.clientY - e.clientY) / TRAVEL
                                  * (range.maximum - range.minimum)));
    }
    if (target.closest('[mod-role="drag-handle"]')) {
      const left = stage.offsetLeft, top = stage.offsetTop;
      drags.push(e => {
        stage.style.left = (left + e.clientX - event.clientX) + 'px';
        stage.style.top = (top + e.clientY - event.clientY) + 'px';
      });
    }
    const output = target.closest('[mod-role="output-audio-port"]');
    press = {x: event.clientX, y: event.clientY, drags: drags, moved: false,
             output: output, zoom: target.closest('.mod-drag-handle'),
             select: target.closest('[mod-widget="custom-select"]'),
             option: target.closest('[mod-role="enumeration-option"]')};
    event.preventDefault();
  });
  document.addEventListener('mousemove', event => {
    if (!press) return;
    if (event.clientX !== press.x || event.clientY !== press.y) press.moved = true;
    for (const drag of press.drags) drag(event);
  });
  document.addEventListener('mouseup', event => {
    if (!press) return;
    if (press.output) {
      const under = document.elementFromPoint(event.clientX, event.clientY);
      const input = under && under.closest('[mod-role="input-audio-port"]');
      if (input) {
        board.connections.push([press.output.getAttribute('mod-port-symbol'),
                                input.getAttribute('mod-port-symbol')]);
      }
    }
    if (press.zoom && !press.moved) board.zooms += 1;
    if (press.select && !press.moved) {
      if (press.option) {
        choose(press.select, parseFloat(press.option.getAttribute('mod-port-value')));
        showList(press.select, false);
      } else {
        const list = press.select.querySelector('.mod-enumerated-list');
        showList(press.select, !list || getComputedStyle(list).display === 'none');
      }
    }
    press = null;
  });
})();
