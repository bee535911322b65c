// Consola maestra: los 24 faders del ecualizador de 1/3 de octava, sus
// preajustes de página, el selector rápido del perfil FIR, los efectos vocales,
// el karaoke y el micrófono. Cada banda movida viaja sola a "/api/comando"; la
// página guarda su propio estado en gananciasEq.

var PRESETS_EQ_PAGINA = {
    plano: [],
    valvular: [[6, 10, 3.0], [20, 22, -1.5]],
    aire: [[0, 3, 2.0], [18, 23, 3.5]],
    vocal: [[13, 20, 2.5], [0, 1, -2.0]]
};

function claseRangoBanda(i) {
    if (i <= 5) return 'eq-sub';
    if (i <= 10) return 'eq-grave';
    if (i <= 17) return 'eq-medio';
    return 'eq-agudo';
}

function textoGananciaEq(v) {
    return (v > 0 ? '+' : '') + Number(v).toFixed(1) + 'dB';
}

function inicializarFadersCentrales24() {
    const rejilla = elementoPorId('master-24-faders-grid');
    if (!rejilla || rejilla.childElementCount) return;
    for (let i = 0; i < 24; i++) {
        const col = document.createElement('div');
        col.className = 'master-eq-col ' + claseRangoBanda(i);
        const val = document.createElement('span');
        val.id = 'master-eq-val-' + i;
        val.className = 'master-eq-val';
        val.textContent = textoGananciaEq(gananciasEq[i] || 0);
        const r = document.createElement('input');
        r.type = 'range'; r.id = 'slider-master-eq-' + i; r.className = 'master-eq-fader';
        r.min = '-12'; r.max = '12'; r.step = '0.5'; r.value = String(gananciasEq[i] || 0);
        r.addEventListener('input', () => moverFaderCentral(i, parseFloat(r.value)));
        const f = document.createElement('span');
        f.className = 'master-eq-frec';
        f.textContent = FRECUENCIAS_24[i];
        col.append(val, r, f);
        rejilla.appendChild(col);
    }
}

// La segunda tira, en el dock derecho: las mismas bandas, que mueven lo mismo.
function inicializarFadersEq() {
    const tira = elementoPorId('eq-faders-container');
    if (!tira || tira.childElementCount) return;
    for (let i = 0; i < 24; i++) {
        const col = document.createElement('div');
        col.className = 'dock-eq-col ' + claseRangoBanda(i);
        const val = document.createElement('span');
        val.id = 'eq-val-' + i;
        val.className = 'dock-eq-val';
        val.textContent = textoGananciaEq(gananciasEq[i] || 0);
        const r = document.createElement('input');
        r.type = 'range'; r.id = 'slider-eq-' + i; r.className = 'dock-eq-fader';
        r.min = '-12'; r.max = '12'; r.step = '0.5'; r.value = String(gananciasEq[i] || 0);
        r.title = FRECUENCIAS_24[i];
        r.addEventListener('input', () => moverFaderCentral(i, parseFloat(r.value)));
        const f = document.createElement('span');
        f.className = 'dock-eq-frec';
        f.textContent = FRECUENCIAS_24[i];
        col.append(val, r, f);
        tira.appendChild(col);
    }
}

function moverFaderCentral(indice, valor) {
    const v = Number(valor);
    if (!(indice >= 0 && indice < 24) || !isFinite(v)) return;
    gananciasEq[indice] = v;
    escribirTexto('master-eq-val-' + indice, textoGananciaEq(v));
    const s = elementoPorId('slider-master-eq-' + indice);
    if (s && parseFloat(s.value) !== v) s.value = String(v);
    escribirTexto('eq-val-' + indice, textoGananciaEq(v));
    const d = elementoPorId('slider-eq-' + indice);
    if (d && parseFloat(d.value) !== v) d.value = String(v);
    fetch(API_BASE + '/api/comando', {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ eq_banda: true, banda: indice, ganancia: v })
    }).catch(() => { });
}

function aplicarPresetEq(nombre, boton) {
    const tramos = PRESETS_EQ_PAGINA[nombre];
    if (!tramos) return;
    const valores = new Array(24).fill(0);
    for (const [desde, hasta, db] of tramos) for (let i = desde; i <= hasta; i++) valores[i] = db;
    document.querySelectorAll('.master-eq-preset').forEach((b) => b.classList.remove('activo'));
    const chip = boton || document.querySelector('.master-eq-preset[data-preset="' + nombre + '"]');
    if (chip) chip.classList.add('activo');
    for (let i = 0; i < 24; i++) moverFaderCentral(i, valores[i]);
}

// --- Efectos vocales (eco y reverb del micrófono del karaoke) ---
var REALIMENTACION_FX_VOCAL = 0.32;

function enviarFxVocal(reverbPorCiento, retardoMs) {
    fetch(API_BASE + '/api/comando', {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ fx_vocal: true, reverb: reverbPorCiento / 100, delay_ms: retardoMs, feedback: REALIMENTACION_FX_VOCAL })
    }).catch(() => { });
}

// Lleva los dos valores a las etiquetas y a los deslizadores de la consola y del
// dock (cuando están), y los manda al motor.
function reflejarFxVocal(reverb, retardo) {
    const r = Math.min(100, Math.max(0, Number(reverb)));
    const d = Math.min(600, Math.max(50, Number(retardo)));
    if (!isFinite(r) || !isFinite(d)) return;
    for (const [id, v] of [['slider-master-reverb', r], ['slider-fx-reverb', r], ['slider-master-delay', d], ['slider-fx-delay', d]]) {
        const s = elementoPorId(id);
        if (s && parseFloat(s.value) !== v) s.value = String(v);
    }
    escribirTexto('lbl-master-reverb', Math.round(r) + '%');
    escribirTexto('lbl-master-delay', Math.round(d) + ' ms');
    escribirTexto('lbl-fx-reverb', Math.round(r) + '%');
    escribirTexto('lbl-fx-delay', Math.round(d) + ' ms');
    enviarFxVocal(r, d);
}

function leerDeslizador(id, porDefecto) {
    const s = elementoPorId(id);
    const v = s ? parseFloat(s.value) : NaN;
    return isFinite(v) ? v : porDefecto;
}

function sincronizarFxVocalCentral() {
    reflejarFxVocal(leerDeslizador('slider-master-reverb', 40), leerDeslizador('slider-master-delay', 220));
}

function actualizarFxVocal() {
    reflejarFxVocal(leerDeslizador('slider-fx-reverb', 40), leerDeslizador('slider-fx-delay', 220));
}

// El deslizador del micrófono solo muestra su valor.
function actualizarEtiquetaMicMaster(valor) {
    const v = parseFloat(valor);
    escribirTexto('lbl-master-mic', (isFinite(v) ? (v > 0 ? '+' : '') + v.toFixed(1) : '0.0') + ' dB');
}

window.sincronizarFxVocalCentral = sincronizarFxVocalCentral;
window.actualizarFxVocal = actualizarFxVocal;
window.actualizarEtiquetaMicMaster = actualizarEtiquetaMicMaster;

document.addEventListener('DOMContentLoaded', () => { inicializarFadersCentrales24(); inicializarFadersEq(); });
if (document.readyState !== 'loading') { inicializarFadersCentrales24(); inicializarFadersEq(); }
