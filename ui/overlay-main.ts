// Minimal overlay page until the caption overlay lands.
document.getElementById("overlay")!.textContent = "";
