// The quota refresh the tool install flow starts after a successful install.
export { refreshQuotas } from "../overview/quotaStore";
