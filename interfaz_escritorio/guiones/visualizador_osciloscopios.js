// Estilos de osciloscopio y fase del visor: CRT de fósforo, doble traza,
// goniómetro medio/lado, Lissajous ámbar y matriz de LED. Leen la onda
// intercalada izquierda/derecha de `bufferOndaReal` (`lenOndaReal` válidas).

var CRT_RESPALDO = {
    reticula: 'rgba(0, 255, 102, 0.10)', ejes: 'rgba(0, 255, 102, 0.35)', ticks: 'rgba(120, 255, 170, 0.45)',
    tuboCentro: 'rgba(0, 255, 102, 0.04)', haloVivo: 'rgba(0, 255, 102, 0.38)', haloIdle: 'rgba(0, 255, 102, 0.15)',
    hazVivo: '#00FF66', hazIdle: 'rgba(0, 255, 102, 0.50)', nucleo: 'rgba(240, 255, 245, 0.95)'
};
var FUENTE_LEYENDA_OSC = '600 11px "JetBrains Mono", monospace';

function paresOnda() {
    const len = Math.min(Number(window.lenOndaReal) || 0, window.bufferOndaReal ? window.bufferOndaReal.length : 0);
    return Math.floor(len / 2);
}

// Muestra del canal (0 izquierdo, 1 derecho) en la posición fraccionaria `pos` entre pares.
function muestraInterpolada(onda, pares, pos, canal) {
    const i = Math.floor(pos);
    if (i >= pares - 1) return onda[2 * (pares - 1) + canal];
    const t = pos - i;
    const a = onda[2 * i + canal];
    return a + (onda[2 * i + 2 + canal] - a) * t;
}

// Retícula de 10 × 8 divisiones con 5 subdivisiones en los ejes centrales.
function dibujarReticula(g, x0, y0, w, h, p) {
    g.lineWidth = 1;
    g.strokeStyle = p.reticula;
    g.beginPath();
    for (let i = 0; i <= 10; i++) { const x = Math.round(x0 + w * i / 10) + 0.5; g.moveTo(x, y0); g.lineTo(x, y0 + h); }
    for (let j = 0; j <= 8; j++) { const y = Math.round(y0 + h * j / 8) + 0.5; g.moveTo(x0, y); g.lineTo(x0 + w, y); }
    g.stroke();
    const cx = Math.round(x0 + w / 2) + 0.5, cy = Math.round(y0 + h / 2) + 0.5;
    g.strokeStyle = p.ejes;
    g.beginPath();
    g.moveTo(x0, cy); g.lineTo(x0 + w, cy);
    g.moveTo(cx, y0); g.lineTo(cx, y0 + h);
    g.stroke();
    g.strokeStyle = p.ticks;
    g.beginPath();
    for (let i = 0; i <= 50; i++) {
        const x = Math.round(x0 + w * i / 50) + 0.5;
        const largo = i % 5 === 0 ? 6 : 3;
        g.moveTo(x, cy - largo); g.lineTo(x, cy + largo);
    }
    for (let j = 0; j <= 40; j++) {
        const y = Math.round(y0 + h * j / 40) + 0.5;
        const largo = j % 5 === 0 ? 6 : 3;
        g.moveTo(cx - largo, y); g.lineTo(cx + largo, y);
    }
    g.stroke();
}

// El trazo ya construido en tres pasadas: halo, haz y núcleo.
function trazarHaz(g, p, vivo) {
    g.lineJoin = 'round';
    g.lineCap = 'round';
    g.strokeStyle = vivo ? p.haloVivo : p.haloIdle;
    g.lineWidth = 7;
    g.globalAlpha = 0.55;
    g.stroke();
    g.globalAlpha = 1;
    g.strokeStyle = vivo ? p.hazVivo : p.hazIdle;
    g.lineWidth = 2.2;
    g.stroke();
    g.strokeStyle = p.nucleo;
    g.lineWidth = 0.8;
    g.stroke();
}

// Traza un canal (o el medio, canal 2) desde el disparo sobre [x0, x0 + w], cada `paso` píxeles.
function construirTraza(g, onda, pares, disparo, canal, x0, w, yc, amplitud, paso, vivo) {
    g.beginPath();
    const tramo = Math.max(1, pares - 1 - disparo);
    for (let x = 0; x <= w; x += paso) {
        let v = 0;
        if (vivo && pares > 1) {
            const pos = disparo + (x / w) * tramo;
            v = canal === 2
                ? (muestraInterpolada(onda, pares, pos, 0) + muestraInterpolada(onda, pares, pos, 1)) / 2
                : muestraInterpolada(onda, pares, pos, canal);
        }
        const y = yc - v * amplitud;
        if (x === 0) g.moveTo(x0 + x, y); else g.lineTo(x0 + x, y);
    }
}

function dibujarCrt(c) {
    const g = c.g, w = c.ancho, h = c.alto;
    const p = c.paletaCrt || CRT_RESPALDO;
    g.fillStyle = p.tuboCentro;
    g.fillRect(0, 0, w, h);
    dibujarReticula(g, 0, 0, w, h, p);
    const onda = window.bufferOndaReal, pares = paresOnda();
    const disparo = c.vivo ? disparoOsciloscopio(onda, pares) : 0;
    construirTraza(g, onda, pares, disparo, 2, 0, w, h / 2, 0.42 * h, 2, c.vivo);
    trazarHaz(g, p, c.vivo);
}

function dibujarDobleTraza(c) {
    const g = c.g, w = c.ancho, h = c.alto, mitad = h / 2;
    const p = c.paletaCrt || CRT_RESPALDO;
    dibujarReticula(g, 0, 0, w, mitad - 1, p);
    dibujarReticula(g, 0, mitad + 1, w, mitad - 1, p);
    const onda = window.bufferOndaReal, pares = paresOnda();
    const disparo = c.vivo ? disparoOsciloscopio(onda, pares) : 0;
    construirTraza(g, onda, pares, disparo, 0, 0, w, mitad / 2, 0.42 * mitad, 3, c.vivo);
    trazarHaz(g, p, c.vivo);
    construirTraza(g, onda, pares, disparo, 1, 0, w, mitad + mitad / 2, 0.42 * mitad, 3, c.vivo);
    trazarHaz(g, p, c.vivo);
    g.font = FUENTE_LEYENDA_OSC;
    g.fillStyle = p.ticks;
    g.fillText('CH 1 (LEFT) • 100 mV/DIV', 14, 20);
    g.fillText('CH 2 (RIGHT) • 100 mV/DIV', 14, mitad + 20);
}

// --- Goniómetro ---
var _leyendaGoniometro = { valor: NaN, texto: '' };

function colorCorrelacion(v) { return v > 0.4 ? '#00FF88' : (v >= 0 ? '#FFB300' : '#FF1744'); }

function dibujarGoniometro(c) {
    const g = c.g, w = c.ancho, h = c.alto;
    const r = 0.38 * Math.min(w, h);
    const cx = w / 2, cy = h / 2 - 0.04 * h;
    g.lineWidth = 1;
    g.strokeStyle = 'rgba(0, 229, 255, 0.30)';
    g.beginPath(); g.arc(cx, cy, r, 0, Math.PI * 2); g.stroke();
    g.strokeStyle = 'rgba(0, 229, 255, 0.14)';
    g.beginPath(); g.arc(cx, cy, r * 0.5, 0, Math.PI * 2); g.stroke();
    g.beginPath();
    g.moveTo(cx, cy - r); g.lineTo(cx, cy + r);
    g.moveTo(cx - r, cy); g.lineTo(cx + r, cy);
    const d = r * 0.7071;
    g.moveTo(cx - d, cy - d); g.lineTo(cx + d, cy + d);
    g.moveTo(cx + d, cy - d); g.lineTo(cx - d, cy + d);
    g.stroke();
    g.font = FUENTE_LEYENDA_OSC;
    g.fillStyle = 'rgba(0, 229, 255, 0.65)';
    g.fillText('M', cx - 4, cy - r - 8);
    g.fillText('S', cx + r + 8, cy + 4);
    g.fillText('L', cx - d - 14, cy - d - 4);
    g.fillText('R', cx + d + 6, cy - d - 4);

    const onda = window.bufferOndaReal, pares = c.vivo ? paresOnda() : 0;
    const escala = 1.5 * r;
    g.fillStyle = '#7CFFCB';
    if (pares === 0) {
        g.beginPath(); g.arc(cx, cy, 2.5, 0, Math.PI * 2); g.fill();
    } else {
        g.globalAlpha = 0.85;
        for (let k = 0; k < pares; k++) {
            const l = onda[2 * k], rr = onda[2 * k + 1];
            const x = cx + 0.7071 * (l - rr) * escala;
            const y = cy - 0.7071 * (l + rr) * escala;
            g.fillRect(x - 1, y - 1, 2, 2);
        }
        g.globalAlpha = 1;
    }
    const correlacion = pares === 0 ? 1.0 : correlacionGoniometro(onda, pares);
    // Barra de correlación con su cursor.
    const bx = cx - r, by = cy + r + 26, bw = 2 * r;
    g.fillStyle = 'rgba(255, 255, 255, 0.08)';
    g.fillRect(bx, by, bw, 8);
    g.fillStyle = 'rgba(255, 255, 255, 0.35)';
    g.fillRect(cx - 0.5, by - 3, 1, 14);
    g.fillStyle = colorCorrelacion(correlacion);
    g.fillRect(bx + (correlacion + 1) / 2 * bw - 3, by - 4, 6, 16);
    if (_leyendaGoniometro.valor !== Math.round(correlacion * 100)) {
        _leyendaGoniometro.valor = Math.round(correlacion * 100);
        _leyendaGoniometro.texto = 'PHASE CORRELATION: ' + correlacion.toFixed(2) + ' [-1.0 = ANTIFASE, +1.0 = MONO]';
    }
    g.fillStyle = 'rgba(220, 230, 240, 0.85)';
    g.textAlign = 'center';
    g.fillText(_leyendaGoniometro.texto, cx, by + 30);
    g.textAlign = 'left';
}

function dibujarLissajous(c) {
    const g = c.g, w = c.ancho, h = c.alto;
    const r = 0.36 * Math.min(w, h);
    const cx = w / 2, cy = h / 2;
    g.lineWidth = 1;
    g.strokeStyle = 'rgba(255, 176, 0, 0.16)';
    g.beginPath();
    g.moveTo(cx - r * 1.2, cy); g.lineTo(cx + r * 1.2, cy);
    g.moveTo(cx, cy - r * 1.2); g.lineTo(cx, cy + r * 1.2);
    g.stroke();
    g.strokeRect(cx - r, cy - r, 2 * r, 2 * r);
    const onda = window.bufferOndaReal, pares = c.vivo ? paresOnda() : 0;
    if (pares < 2) {
        g.fillStyle = '#FFB000';
        g.beginPath(); g.arc(cx, cy, 3.5, 0, Math.PI * 2); g.fill();
        g.fillStyle = '#FFFFFF';
        g.beginPath(); g.arc(cx, cy, 1.5, 0, Math.PI * 2); g.fill();
        return;
    }
    const escala = 1.5 * r;
    g.beginPath();
    for (let k = 0; k < pares; k++) {
        const x = cx + onda[2 * k] * escala, y = cy - onda[2 * k + 1] * escala;
        if (k === 0) g.moveTo(x, y); else g.lineTo(x, y);
    }
    g.lineJoin = 'round';
    g.strokeStyle = 'rgba(255, 140, 0, 0.35)';
    g.lineWidth = 6;
    g.stroke();
    g.strokeStyle = '#FFB000';
    g.lineWidth = 2;
    g.stroke();
    g.strokeStyle = 'rgba(255, 250, 235, 0.9)';
    g.lineWidth = 0.7;
    g.stroke();
}

// --- Matriz de LED ---
var _matriz = {
    tam: new Int32Array(3), w: 0, h: 0, paleta: null, fondo: null, leyenda: '',
    picos: new Float32Array(1024), retencion: new Float32Array(1024)
};

function prepararFondoMatriz(w, h, paso, cols, filas, x0, y0, p) {
    if (_matriz.fondo && _matriz.w === w && _matriz.h === h && _matriz.paleta === p) return;
    _matriz.w = w;
    _matriz.h = h;
    _matriz.paleta = p;
    const lienzo = _matriz.fondo || document.createElement('canvas');
    lienzo.width = w;
    lienzo.height = h;
    const g = lienzo.getContext('2d');
    g.clearRect(0, 0, w, h);
    const lado = paso - 1.8;
    const mitad = filas / 2;
    for (let f = 0; f < filas; f++) {
        g.fillStyle = f < mitad ? p.bgIdleL : p.bgIdleR;
        for (let col = 0; col < cols; col++) g.fillRect(x0 + col * paso, y0 + f * paso, lado, lado);
    }
    _matriz.fondo = lienzo;
    _matriz.leyenda = 'MATRIZ LED DUAL: ' + cols + '×' + filas + ' (' + (cols * filas) + ' PÍXELES) • 60 FPS';
    if (_matriz.picos.length < 2 * cols) {
        _matriz.picos = new Float32Array(2 * cols);
        _matriz.retencion = new Float32Array(2 * cols);
    }
}

function dibujarMatrizLed(c) {
    const g = c.g, w = c.ancho, h = c.alto;
    const p = c.paletaMatriz || PALETAS_MATRIZ_LED['vino-tinto'];
    const tam = tamanoMatriz(w, h, _matriz.tam);
    const paso = tam[0], cols = tam[1], filas = tam[2];
    if (cols === 0) return;
    const x0 = Math.floor((w - cols * paso) / 2), y0 = 10;
    prepararFondoMatriz(w, h, paso, cols, filas, x0, y0, p);
    g.drawImage(_matriz.fondo, 0, 0);
    const mitad = filas / 2;
    const onda = window.bufferOndaReal, pares = paresOnda();
    const disparo = c.vivo ? disparoMatriz(onda, pares) : 0;
    const tramo = Math.max(1, pares - 1 - disparo);
    const lado = paso - 1.8;
    const vaiven = 0.44 * mitad;
    for (let canal = 0; canal < 2; canal++) {
        const base = canal * mitad + Math.floor(mitad / 2);
        const arriba = canal * mitad, abajo = canal * mitad + mitad - 1;
        const encendido = canal === 0 ? p.litL : p.litR;
        const punta = canal === 0 ? p.tipL : p.tipR;
        for (let col = 0; col < cols; col++) {
            const v = c.vivo && pares > 1 ? onda[2 * (disparo + Math.floor(col / cols * tramo)) + canal] : 0;
            const fila = Math.min(abajo, Math.max(arriba, base - Math.round(v * vaiven)));
            const x = x0 + col * paso;
            const desde = Math.min(base, fila), hasta = Math.max(base, fila);
            g.fillStyle = encendido;
            for (let f = desde; f <= hasta; f++) g.fillRect(x, y0 + f * paso, lado, lado);
            g.fillStyle = punta;
            g.fillRect(x, y0 + fila * paso, lado, lado);
            g.fillStyle = '#FFFFFF';
            g.fillRect(x + lado * 0.3, y0 + fila * paso + lado * 0.3, lado * 0.4, lado * 0.4);
            // Marca de pico: retiene 0,28 s y luego cae 20 filas por segundo.
            const k = 2 * col + canal;
            const distancia = Math.abs(fila - base);
            if (distancia >= _matriz.picos[k]) {
                _matriz.picos[k] = distancia;
                _matriz.retencion[k] = 0.28;
            } else if (_matriz.retencion[k] > 0) {
                _matriz.retencion[k] -= c.dt;
            } else {
                _matriz.picos[k] = Math.max(distancia, _matriz.picos[k] - 20 * c.dt);
            }
            const dPico = Math.round(_matriz.picos[k]);
            if (dPico > 0) {
                const fp = fila <= base ? base - dPico : base + dPico;
                if (fp >= arriba && fp <= abajo) {
                    g.fillStyle = punta;
                    g.globalAlpha = 0.8;
                    g.fillRect(x, y0 + fp * paso + lado * 0.35, lado, lado * 0.3);
                    g.globalAlpha = 1;
                }
            }
        }
    }
    g.font = FUENTE_LEYENDA_OSC;
    g.fillStyle = p.tipL;
    g.fillText(p.labelL, x0, y0 + mitad * paso - 4);
    g.fillStyle = p.tipR;
    g.fillText(p.labelR, x0, y0 + filas * paso + 14);
    g.fillStyle = 'rgba(220, 230, 240, 0.75)';
    g.fillText(_matriz.leyenda, x0, y0 + filas * paso + 30);
}

registrarEstiloVisual('crt_p31', dibujarCrt);
registrarEstiloVisual('dual_split', dibujarDobleTraza);
registrarEstiloVisual('goniometer', dibujarGoniometro);
registrarEstiloVisual('lissajous_amber', dibujarLissajous);
registrarEstiloVisual('matrix_led_dual', dibujarMatrizLed);
