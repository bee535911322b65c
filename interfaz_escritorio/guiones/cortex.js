// Córtex de la emisora: el texto que enseña el lenguaje de intenciones a un
// asistente (se copia al portapapeles desde la vista de radio) y el chip
// circadiano de la barra superior, que pregunta "/api/circadiano" cada 12 s.

// El primer intérprete de la lista incorporada del córtex (el que lista --llm-spec).
var INTERPRETE_EJEMPLO_CORTEX = 'Celeste Arrabalina';

var PROMPT_CORTEX_IA = [
    'Eres el Asistente Córtex de Do Zevovav (Reproductor Audiófilo Soberano).',
    'Tienes a tu disposición el Ridazer Intent DSL para programar la estación en tiempo real:',
    '',
    'Sintaxis de Comandos:',
    '- PROGRAMAR <DIA> <HH:MM> RADIO "<emisora>"',
    '- PROGRAMAR <DIA> <HH:MM> MUSICA <ARTISTA|ALBUM|GENERO> "<consulta>"',
    '- PROGRAMAR <DIA> <HH:MM> MENSAJE "<texto>" [MODO: DUCKING|PAUSA|CIERRE]',
    '- LIMPIAR PROGRAMACION <DIA|TODO>',
    '- CONSULTAR AGENDA',
    '',
    'Ejemplos:',
    '- PROGRAMAR LUNES 14:00 RADIO "Aspen 102.3"',
    '- PROGRAMAR MARTES 21:30 MUSICA ARTISTA "' + INTERPRETE_EJEMPLO_CORTEX + '"',
    '- PROGRAMAR MIERCOLES 10:00 MENSAJE "Bienvenidos a la sesión acústica" [MODO: DUCKING]',
    '',
    'Nota: Do Zevovav incluye motor de resolución fonética difusa (Jaro-Winkler >= 0.78), por lo que tolerará errores de tipeo.'
].join('\n');

var _temporizadorEtiquetaPrompt = null;

function copiarPromptIA() {
    const fallo = () => llamarSiExiste('mostrarNotificacionToast', 'No se pudo copiar automáticamente al portapapeles.');
    let promesa;
    try {
        promesa = navigator.clipboard.writeText(PROMPT_CORTEX_IA);
    } catch (e) {
        fallo();
        return;
    }
    promesa.then(() => {
        escribirTexto('btn-copiar-prompt-texto', '¡Copiado al Portapapeles!');
        if (_temporizadorEtiquetaPrompt) clearTimeout(_temporizadorEtiquetaPrompt);
        _temporizadorEtiquetaPrompt = setTimeout(() => {
            _temporizadorEtiquetaPrompt = null;
            escribirTexto('btn-copiar-prompt-texto', 'Copiar Prompt para mi IA');
        }, 2500);
        llamarSiExiste('mostrarNotificacionToast', 'Prompt de Córtex IA copiado al portapapeles.');
    }).catch(fallo);
}

function colorEntropia(bits) {
    if (bits < 1.5) return '#fbbf24';
    if (bits > 2.6) return '#f87171';
    return '#4ade80';
}

async function actualizarMetricasCircadianas() {
    try {
        const r = await fetch(API_BASE + '/api/circadiano');
        if (!r.ok) return;
        const m = await r.json();
        if (m && typeof m.cuadrante_nombre === 'string') {
            escribirTexto('txt-circadiano-cuadrante', m.cuadrante_nombre.split('(')[0].trim().toUpperCase());
        }
        if (m && typeof m.entropia_bits === 'number' && isFinite(m.entropia_bits)) {
            const el = escribirTexto('txt-circadiano-entropia', 'H: ' + m.entropia_bits.toFixed(2) + ' BITS');
            if (el) el.style.color = colorEntropia(m.entropia_bits);
        }
    } catch (e) { /* sin servidor: el chip conserva lo último */ }
}

setTimeout(() => {
    actualizarMetricasCircadianas();
    setInterval(actualizarMetricasCircadianas, 12000);
}, 1200);
