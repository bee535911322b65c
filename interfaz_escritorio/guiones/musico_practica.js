// Suite del músico: el sonido de los acordes (el back end los rasguea; la página
// suena además su vista previa) y el espejo del micrófono, que contesta la nota
// que se toca con un acorde de la canción.

var audioCtxMusico = null;
var cuerpoAcusticoMusico = 0;
var modoArticulacionMusico = 0;
var espejoMicActivo = false;
var ultimoTimestampEspejoMs = 0;
var PAUSA_ESPEJO_MS = 1650;

// El único contexto de audio de la suite, creado al primer uso; sin audio
// (bloqueado o sin soporte) da null y la página sigue en silencio.
function obtenerAudioCtxMusico() {
    try {
        if (!audioCtxMusico) {
            const Clase = window.AudioContext || window.webkitAudioContext;
            if (!Clase) return null;
            audioCtxMusico = new Clase();
        }
        if (audioCtxMusico.state === 'suspended') audioCtxMusico.resume().catch(() => {});
        return audioCtxMusico;
    } catch (e) {
        return null;
    }
}

function cambiarCuerpoAcusticoMusico(valor) {
    const n = parseInt(valor, 10);
    cuerpoAcusticoMusico = Number.isNaN(n) ? 0 : n;
}

function cambiarArticulacionMusico(valor) {
    const n = parseInt(valor, 10);
    modoArticulacionMusico = Number.isNaN(n) ? 0 : n;
}

// Una nota de la vista previa: ataque lineal y caída exponencial.
function notaPreviaMusico(ctx, midi, inicio, { tipo, pico, ataque, caida, fin }) {
    const osc = ctx.createOscillator();
    const g = ctx.createGain();
    osc.type = tipo;
    osc.frequency.value = 440 * Math.pow(2, (midi - 69) / 12);
    g.gain.setValueAtTime(0.0001, inicio);
    g.gain.linearRampToValueAtTime(pico, inicio + ataque);
    g.gain.exponentialRampToValueAtTime(0.0008, inicio + caida);
    osc.connect(g);
    g.connect(ctx.destination);
    osc.start(inicio);
    osc.stop(inicio + fin);
}

// La vista previa en la página con la forma de guitarra del acorde.
function sonarVistaPreviaAcorde(nombre) {
    const forma = obtenerVoicingCompletoGuitarra(nombre);
    const notas = forma.frets.map((f, i) => (f >= 0 ? MIDI_CUERDAS_GUITARRA[i] + f : null)).filter((m) => m !== null);
    if (notas.length === 0) return;
    const ctx = obtenerAudioCtxMusico();
    if (!ctx) return;
    try {
        const t0 = ctx.currentTime + 0.01;
        if (modoArticulacionMusico === 1) {
            [0, 1, 2, 3, 2, 1].forEach((k, n) => {
                const primera = n === 0;
                notaPreviaMusico(ctx, notas[Math.min(k, notas.length - 1)], t0 + n * 0.14, {
                    tipo: 'triangle', pico: primera ? 0.13 : 0.085, ataque: 0.012,
                    caida: primera ? 1.8 : 0.65, fin: (primera ? 1.8 : 0.65) + 0.05
                });
            });
            return;
        }
        let t = t0;
        notas.forEach((midi, n) => {
            if (n > 0) t += modoArticulacionMusico === 2 ? 0.003 : 0.022 + Math.random() * 0.018;
            notaPreviaMusico(ctx, midi, t, {
                tipo: instrumentoMusicoActual === 'bajo' ? 'sawtooth' : 'triangle', pico: n === 0 ? 0.12 : 0.09,
                ataque: 0.014, caida: 1.35, fin: 1.4
            });
        });
    } catch (e) {
        // Audio bloqueado: la página sigue en silencio.
    }
}

// Suena un acorde: el back end lo rasguea (por IPC o, en un teléfono, por la
// ruta de la API) y la página suena su vista previa.
function rasguearAcordeAudio(nombre) {
    const acorde = String(nombre == null ? '' : nombre);
    if (window.ipc && typeof window.ipc.postMessage === 'function') {
        try {
            window.ipc.postMessage(JSON.stringify({ accion: 'sonar_acorde_karplus', acorde: acorde, rasgueo_ms: 22.0,
                modo_articulacion: modoArticulacionMusico, perfil_cuerpo: cuerpoAcusticoMusico }));
        } catch (e) {
            console.warn('[Músico] Fallo del canal IPC:', e);
        }
    } else {
        fetch(API_BASE + '/api/sonar_acorde?acorde=' + encodeURIComponent(acorde) + '&art=' + modoArticulacionMusico +
            '&cuerpo=' + cuerpoAcusticoMusico).catch(() => {});
    }
    sonarVistaPreviaAcorde(acorde);
}

// --- Espejo del micrófono ---

// El micrófono es el del afinador: con su cajón abierto lo gobierna el cajón; si
// no, el espejo lo abre al encenderse y lo cierra al apagarse.
function conmutarEspejoMicMusico(activo) {
    espejoMicActivo = !!activo;
    if (panelMusicoAbierto !== 'afinador') enviarComando('conmutar_afinador', { activo: espejoMicActivo });
}

// Los acordes de la canción con su nombre a mostrar, en orden y sin repetir.
function acordesCancionParaEspejo() {
    const lista = typeof asegurarAcordesPista === 'function' ? asegurarAcordesPista() : acordesPistaActual;
    const nombres = [];
    for (const p of Array.isArray(lista) ? lista : []) {
        const c = p && typeof p === 'object' ? p.c : p;
        if (!c) continue;
        const n = formatearAcordeSegunConfig(c);
        if (!nombres.includes(n)) nombres.push(n);
    }
    return nombres;
}

// A cada nota que oye el afinador, como mucho una respuesta cada 1.650 ms: el
// primer acorde de la canción que la contiene.
function evaluarRespuestaEspejoMic(notaAnglo) {
    if (!espejoMicActivo) return;
    const ahora = Date.now();
    if (ahora - ultimoTimestampEspejoMs < PAUSA_ESPEJO_MS) return;
    const clase = NOTAS_ANGLO_LIST.indexOf(String(notaAnglo || '').replace(/\d+$/, '').toUpperCase());
    if (clase < 0) return;
    const acorde = acordesCancionParaEspejo().find((n) => clasesDelAcorde(n).clases.includes(clase));
    if (!acorde) return;
    ultimoTimestampEspejoMs = ahora;
    rasguearAcordeAudio(acorde);
}

// --- Baterista de práctica ---

function filaGroove(texto) {
    return texto.replace(/\s/g, '').split('').map(Number);
}

// Seis estilos de tres filas de 16 semicorcheas (bombo, caja, charles; 1 = golpe).
var PATRONES_GROOVE_16 = {
    rock: { kick: filaGroove('1000 0000 1010 0000'), snare: filaGroove('0000 1000 0000 1000'), hat: filaGroove('1010 1010 1010 1010') },
    bossa: { kick: filaGroove('1001 0010 1001 0010'), snare: filaGroove('1001 0010 0010 1000'), hat: filaGroove('1111 1111 1111 1111') },
    jazz: { kick: filaGroove('1000 0000 0010 0000'), snare: filaGroove('0000 0001 0000 0100'), hat: filaGroove('1011 0010 1011 0010') },
    blues: { kick: filaGroove('1001 0010 1001 0000'), snare: filaGroove('0000 1000 0000 1001'), hat: filaGroove('1011 1011 1011 1011') },
    reggae: { kick: filaGroove('0000 0000 1000 0000'), snare: filaGroove('0000 0000 1001 0000'), hat: filaGroove('1010 1010 1010 1010') },
    metronomo: { kick: filaGroove('1000 0000 0000 0000'), snare: filaGroove('0000 0000 0000 0000'), hat: filaGroove('1000 1000 1000 1000') }
};

var grooveActivo = false;
var grooveEstilo = 'rock';
var grooveBpm = 110;
var grooveSwingPct = 18;
var groovePaso16 = 0;
var grooveTimerId = null;
var buferesRuidoGroove = { ctx: null };

// Lo que dura una semicorchea: las pares se alargan y las impares se acortan
// con el swing (66 % a 120 BPM: 178,6 y 71,4 ms); nunca menos de 30 ms.
function duracionPasoGrooveMs(paso, bpm, swingPct) {
    const base = 60000 / Math.max(40, Number(bpm) || 0) / 4;
    const s = (Number(swingPct) || 0) / 100 * 0.65;
    return Math.max(30, paso % 2 === 0 ? base * (1 + s) : base * (1 - s));
}

// Los golpes del paso `contador` (desde el arranque): {paso, compas (0-3),
// fill, golpes: [{tipo, acento}]}. Con el relleno automático, las cuatro últimas
// semicorcheas del cuarto compás son un redoble de caja que crece.
function golpesPasoGroove(estilo, contador, autofill) {
    const paso = contador % 16;
    const compas = Math.floor(contador / 16) % 4;
    const fill = !!autofill && compas === 3 && paso >= 12;
    const golpes = [];
    if (fill) {
        golpes.push({ tipo: 'snare', acento: 0.85 + 0.12 * (paso - 12) });
        if (paso === 15) golpes.push({ tipo: 'kick', acento: 1.15 });
    } else {
        const p = PATRONES_GROOVE_16[estilo] || PATRONES_GROOVE_16.rock;
        if (p.kick[paso]) golpes.push({ tipo: 'kick', acento: paso === 0 ? 1.15 : 0.95 });
        if (p.snare[paso]) golpes.push({ tipo: 'snare', acento: 1.0 });
        if (p.hat[paso]) golpes.push({ tipo: 'hat', acento: paso % 4 === 0 ? 1.0 : 0.65 });
    }
    return { paso, compas, fill, golpes };
}

// Ruido blanco con su envolvente exponencial, hecho una vez por contexto.
function ruidoGroove(ctx, tipo, segundos, constante) {
    if (buferesRuidoGroove.ctx !== ctx) buferesRuidoGroove = { ctx };
    if (!buferesRuidoGroove[tipo]) {
        const n = Math.max(1, Math.round(segundos * ctx.sampleRate));
        const b = ctx.createBuffer(1, n, ctx.sampleRate);
        const d = b.getChannelData(0);
        for (let i = 0; i < n; i++) d[i] = (Math.random() * 2 - 1) * Math.exp(-(i / ctx.sampleRate) / constante);
        buferesRuidoGroove[tipo] = b;
    }
    return buferesRuidoGroove[tipo];
}

function tonoCaidaGroove(ctx, t, forma, f0, f1, tf, pico, fin) {
    const osc = ctx.createOscillator();
    const g = ctx.createGain();
    osc.type = forma;
    osc.frequency.setValueAtTime(f0, t);
    osc.frequency.exponentialRampToValueAtTime(f1, t + tf);
    g.gain.setValueAtTime(Math.max(0.0011, pico), t);
    g.gain.exponentialRampToValueAtTime(0.001, t + fin);
    osc.connect(g);
    g.connect(ctx.destination);
    osc.start(t);
    osc.stop(t + fin + 0.01);
}

function ruidoFiltradoGroove(ctx, t, bufer, corte, ganancia) {
    const src = ctx.createBufferSource();
    src.buffer = bufer;
    const hp = ctx.createBiquadFilter();
    hp.type = 'highpass';
    hp.frequency.value = corte;
    const g = ctx.createGain();
    g.gain.value = ganancia;
    src.connect(hp);
    hp.connect(g);
    g.connect(ctx.destination);
    src.start(t);
}

// Un golpe de bombo, caja o charles sintetizado, en `cuando` (segundos del contexto) o ya.
function dispararPercusionProceduralWebAudio(tipo, acento, cuando) {
    const ctx = obtenerAudioCtxMusico();
    if (!ctx) return;
    try {
        const a = Number(acento) || 1;
        const t = typeof cuando === 'number' ? cuando : ctx.currentTime;
        if (tipo === 'kick') {
            tonoCaidaGroove(ctx, t, 'sine', 135, 42, 0.11, 0.32 * a, 0.22);
        } else if (tipo === 'snare') {
            tonoCaidaGroove(ctx, t, 'triangle', 185, 95, 0.08, 0.18 * a, 0.12);
            ruidoFiltradoGroove(ctx, t, ruidoGroove(ctx, 'snare', 0.14, 0.04), 900, 0.16 * a);
        } else if (tipo === 'hat') {
            ruidoFiltradoGroove(ctx, t, ruidoGroove(ctx, 'hat', 0.045, 0.012), 5500, 0.09 * a);
        }
    } catch (e) {
        // Audio bloqueado: el baterista sigue marcando en silencio.
    }
}

function marcarPulsoGroove(pulso, compas, fill) {
    for (let i = 0; i < 4; i++) {
        const d = elementoPorId('gbeat-' + i);
        if (!d) continue;
        d.classList.toggle('encendido', i === pulso);
        d.classList.toggle('uno', i === pulso && pulso === 0);
    }
    const lbl = elementoPorId('lbl-groove-compas');
    if (lbl) lbl.textContent = 'Compás ' + (compas + 1) + '/4' + (fill ? ' (FILL)' : '');
}

// Toca el paso que toca y programa el siguiente con su duración con swing.
function programarSiguientePasoGroove() {
    if (!grooveActivo) return;
    const chk = elementoPorId('chk-groove-autofill');
    const r = golpesPasoGroove(grooveEstilo, groovePaso16, chk ? chk.checked : true);
    r.golpes.forEach((g) => dispararPercusionProceduralWebAudio(g.tipo, g.acento));
    if (r.paso % 4 === 0) marcarPulsoGroove(r.paso / 4, r.compas, r.fill);
    groovePaso16++;
    grooveTimerId = setTimeout(programarSiguientePasoGroove, duracionPasoGrooveMs(r.paso, grooveBpm, grooveSwingPct));
}

function conmutarGroovePracticaMusico() {
    const btn = elementoPorId('btn-groove-play');
    if (grooveActivo) {
        grooveActivo = false;
        if (grooveTimerId !== null) clearTimeout(grooveTimerId);
        grooveTimerId = null;
        marcarPulsoGroove(-1, 0, false);
        if (btn) { btn.textContent = '▶ Iniciar Baterista'; btn.classList.remove('activo'); }
        return;
    }
    grooveActivo = true;
    groovePaso16 = 0;
    obtenerAudioCtxMusico();
    if (btn) { btn.textContent = '⏹ Detener Groove'; btn.classList.add('activo'); }
    programarSiguientePasoGroove();
}

// Muestra u oculta la barra del baterista; al abrirla toma el tempo de la pista.
function alternarBarraGrooveMusico() {
    const barra = elementoPorId('musico-groove-strip');
    if (!barra) return;
    const abrir = barra.style.display !== 'flex';
    barra.style.display = abrir ? 'flex' : 'none';
    const pill = elementoPorId('btn-musico-groove-dock');
    if (pill) pill.classList.toggle('activo', abrir);
    if (!abrir) return;
    const bpm = Number(bpmPistaActual || (pistaActivaGlobal && pistaActivaGlobal.bpm));
    if (bpm >= 45 && bpm <= 210) actualizarBpmGrooveMusico(Math.round(bpm));
}

function cambiarEstiloGrooveMusico(estilo) {
    if (Object.prototype.hasOwnProperty.call(PATRONES_GROOVE_16, estilo)) grooveEstilo = estilo;
}

function actualizarBpmGrooveMusico(valor) {
    const n = parseInt(valor, 10);
    grooveBpm = Number.isNaN(n) ? 110 : Math.min(220, Math.max(40, n));
    const inp = elementoPorId('inp-groove-bpm');
    if (inp) inp.value = String(grooveBpm);
}

function actualizarSwingGrooveMusico(valor) {
    const n = parseInt(valor, 10);
    grooveSwingPct = Number.isNaN(n) ? 18 : Math.min(66, Math.max(0, n));
    const rng = elementoPorId('rng-groove-swing');
    if (rng) rng.value = String(grooveSwingPct);
    escribirTexto('lbl-groove-swing', grooveSwingPct + '%');
}

if (typeof module !== 'undefined' && module.exports) {
    module.exports = { PATRONES_GROOVE_16, duracionPasoGrooveMs, golpesPasoGroove };
}
