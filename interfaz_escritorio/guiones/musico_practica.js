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

function conmutarEspejoMicMusico(activo) {
    espejoMicActivo = !!activo;
    if (espejoMicActivo && panelMusicoAbierto !== 'afinador') enviarComando('conmutar_afinador', { activo: true });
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
