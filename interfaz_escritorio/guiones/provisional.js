// Versión mínima de una función que el marco llama y que ninguna vista define
// todavía por sí misma: se define solo si falta; si una vista trae la suya
// (antes o después de este guion), la suya es la que vale.

function definirSiFalta(nombre, f) {
    if (typeof window[nombre] !== 'function') window[nombre] = f;
}

// --- Selector de archivos ---
definirSiFalta('abrirSelectorArchivos', function abrirSelectorArchivos() { llamarSiExiste('abrirModalConfiguracion'); });
